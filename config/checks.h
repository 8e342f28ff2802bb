// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Silent repairs that keep every record within what the file and the unit accept.

#include "tables.h"

namespace config {

// CheckChannel for every channel record, then CheckDisplay for every display record.
void CheckAllChannels(ConfigTables& tables);
// Texts filtered to 8/3/3, decimal places 0..5, alarms and coefficients within +-100000,
// alarms out of order set to 0. Out-of-range indices are ignored.
void CheckChannel(ConfigTables& tables, int index);
// Types above 6 become ShortVariable; a slot naming a channel that no record has gets the
// first channel's number. Needs at least one channel record. Out-of-range indices are ignored.
void CheckDisplay(ConfigTables& tables, int index);

}  // namespace config
