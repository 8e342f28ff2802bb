// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port dialog "Open Communication Port": offers the ports 1 to 16 that could be opened a
// moment before and the line speeds; "Connect" hands the choice over through SelectedPortNumber
// and SelectedPortSpeed and asks for the monitor window.

#include "live/port/serialportmap.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QSerialPort;

namespace live {

class CommSetup : public QDialog {
    Q_OBJECT
  public:
    explicit CommSetup(SerialPortMap ports, QWidget* parent = nullptr);

    // Load of the dialog: fills the speed list, probes ports 1 to 16 and fills the port list;
    // with no port found shows "Cannot find any accessible serial ports!" (before the dialog is
    // seen when called before show()).
    void Load();

    [[nodiscard]] const SerialPortMap& ports() const { return m_ports; }
    // Makes port `portNumber` the chosen entry of the list; false, and the choice unchanged,
    // when that port is not listed.
    bool selectPort(int portNumber);
    // Port number of the chosen entry; 0 while the list is empty.
    [[nodiscard]] int selectedPort() const;

  signals:
    // "Connect" was clicked: SelectedPortNumber and SelectedPortSpeed are set; open the monitor.
    void monitorRequested();

  private:
    void OpenPort_Click();
    void Cancel_Click();
    void showEvent(QShowEvent* event) override;

    SerialPortMap m_ports;
    QComboBox* m_selectPort = nullptr;       // SelectPort
    QComboBox* m_serialSpeedCmbo = nullptr;  // SerialSpeedCmbo
    QPushButton* m_cancel = nullptr;         // Cancel
    QPushButton* m_openPort = nullptr;       // OpenPort ("Connect")
    QSerialPort* m_probe = nullptr;          // MSComm1: only probes the ports
    bool m_centred = false;
};

}  // namespace live
