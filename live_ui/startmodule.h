#pragma once
// The live monitor's start-up: points the help at the shared help file and opens the port
// dialog; "Connect" there opens the monitor window. The program runs while one is open.

#include "live/port/serialportmap.h"

#include <QList>

namespace monitor {

struct StartOptions {
    // Devices offered after the system's serial ports (a simulated unit, for example).
    QList<live::SerialDevice> extraDevices;
};

void StartModule(const StartOptions& options = {});

}  // namespace monitor
