// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which serial device stands behind the port numbers 1 to 16 of the port dialog (Qt side: the
// devices Qt SerialPort lists; their order is the standard-library live_portmap's).

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace live {

struct SerialDevice {
    QString path;     // what QSerialPort opens: "/dev/ttyUSB0", "COM3", a pseudo-terminal
    QString toolTip;  // shown on the port's list entry
};

// Port n is the n-th device of the list. On Windows the list is COM1 to COM16; elsewhere it is
// the devices Qt SerialPort reports, in the order of OrderSerialDevices, followed by any extra
// devices the program adds (a simulated unit, for example). Tests build one from their own list.
class SerialPortMap {
  public:
    static constexpr int kMaxPortNumber = 16;

    SerialPortMap() = default;
    explicit SerialPortMap(QList<SerialDevice> devices) : m_devices(std::move(devices)) {}

    [[nodiscard]] static SerialPortMap fromSystem(const QList<SerialDevice>& extra = {});

    // Device of port `portNumber` (1-based); nothing for 0, negative numbers or past the list.
    [[nodiscard]] std::optional<SerialDevice> device(int portNumber) const;
    [[nodiscard]] int size() const { return static_cast<int>(m_devices.size()); }
    [[nodiscard]] const QList<SerialDevice>& devices() const { return m_devices; }

  private:
    QList<SerialDevice> m_devices;
};

// OrderSerialDevices of the port numbering (live/port/portmap) on a QStringList.
[[nodiscard]] QStringList OrderSerialDevices(const QStringList& names);

}  // namespace live
