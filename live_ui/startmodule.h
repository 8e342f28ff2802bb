#pragma once
// The live monitor's start-up: points the help at the shared help file and opens the port
// dialog; "Connect" there opens the monitor window. The program runs while one is open.

#include "live/port/serialportmap.h"

#include <QList>
#include <QString>

#include <functional>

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
};

// Returns the port dialog, which deletes itself when closed.
live::CommSetup* StartModule(const StartOptions& options = {});

}  // namespace monitor
