// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's demo: the simulated acquisition unit inside the program, sending its stream in
// real time on a pseudo-terminal of its own, which the port dialog offers as one more serial
// port. The monitor reads it exactly as it reads a real port.

#include "live/port/serialportmap.h"
#include "sim/ptyunit.h"

#include <QString>

namespace monitor {

class DemoUnit {
  public:
    static constexpr const char* kToolTipSuffix = " (simulated data acquisition unit)";

    explicit DemoUnit(const sim::UnitSettings& settings = {});
    ~DemoUnit();  // stops sending
    DemoUnit(const DemoUnit&) = delete;
    DemoUnit& operator=(const DemoUnit&) = delete;

    // Makes the pseudo-terminal and starts sending at the line speed of the settings (115200
    // bit/s by default; the speed a reader sets on the device changes nothing). False with
    // error() set when the system gives no pseudo-terminal.
    bool start();
    void stop();

    // The device to offer in the port dialog: its path, and a tooltip naming the simulated unit.
    [[nodiscard]] live::SerialDevice device() const;
    // Throws away what was sent while nobody read, so that a reader opening the device now
    // starts with live values, on a message boundary.
    void discardUnread();

    [[nodiscard]] QString error() const;
    [[nodiscard]] sim::LineReport report() const { return m_unit.report(); }

  private:
    sim::PtyUnit m_unit;
    bool m_sending = false;
};

}  // namespace monitor
