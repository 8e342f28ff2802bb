// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program-wide hand-over from the port dialog to the monitor window (Qt side; the numbering
// itself is the standard-library live_portmap).

#include "live/port/portmap/portnumbering.h"

#include <QString>

namespace live {

// Written only by the port dialog's "Connect", read only by the monitor window when it loads.
extern int SelectedPortNumber;     // 1..16 from the list; 0 when the list was empty
extern QString SelectedPortSpeed;  // the speed exactly as listed, e.g. "115200"

// ExtractNumber of the port numbering (live/port/portmap) on a QString.
[[nodiscard]] double ExtractNumber(const QString& text);

}  // namespace live
