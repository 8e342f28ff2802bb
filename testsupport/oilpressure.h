// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display unit's channel that the display tests configure: oil pressure on analogue input 1
// (channel 29), 2.5 bar per volt less 1.25, one decimal place, alarms below 1.5 and above 8 bar.
// Header only, for suites that link config.

#include "config/tables.h"

namespace testsupport {

[[nodiscard]] inline config::ChannelRecord OilPressureChannel() {
    config::ChannelRecord oil;
    oil.ChannelNumber = 29;
    oil.ChannelName = "Oil Pres";
    oil.ChannelAbbreviation = "OP ";
    oil.ChannelUnits = "Bar";
    oil.DecimalPlaces = 1;
    oil.PolyCoeffs = {0, 0, 2.5, -1.25};
    oil.LowAlarm = 1.5;
    oil.HighAlarm = 8;
    return oil;
}

}  // namespace testsupport
