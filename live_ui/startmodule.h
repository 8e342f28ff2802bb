// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live monitor's start-up: points the help at the shared help file and opens the port
// dialog; "Connect" there opens the monitor window. The program runs while one is open.

#include "engineering/channels.h"
#include "live/port/serialportmap.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace live {
class CommSetup;
}

namespace monitor {

struct StartOptions {
    // Devices offered after the system's serial ports (a simulated unit, for example).
    QList<live::SerialDevice> extraDevices;
    // Path of the device chosen when the dialog opens; empty or not listed: the first entry.
    QString preferredDevice;
    // Presses "Connect" as soon as the dialog is shown, on the preferred device when one is
    // given (and nothing is pressed when that device is not listed), else on the first entry
    // (and nothing when the list is empty).
    bool connectAtOnce = false;
    // Called after "Connect", just before the monitor window opens the chosen port.
    std::function<void()> beforeConnect;
    // Once the port is open, record what it brings into this capture file (empty: no recording).
    QString recordPath;
    // The display unit's channels, offered in the live plot (none: volts and hertz only).
    std::shared_ptr<const engineering::ChannelSet> engineering;
    // The file they were read from, which a recording must not replace.
    QString configPath;
};

class MonitorDisplay;

// The monitor window with its status line, recording and context menu, deleted when closed;
// still hidden and not loaded. `configPath`: the file of `engineering`, never recorded onto.
MonitorDisplay* MakeMonitorWindow(const live::SerialPortMap& ports,
                                  std::shared_ptr<const engineering::ChannelSet> engineering = {},
                                  const QString& configPath = {});
// Starts recording the window's bytes into `path`; on failure the status line says why, and so
// does `error` when given.
bool RecordInto(MonitorDisplay* window, const QString& path, QString* error = nullptr);

// Returns the port dialog, which deletes itself when closed.
live::CommSetup* StartModule(const StartOptions& options = {});

}  // namespace monitor
