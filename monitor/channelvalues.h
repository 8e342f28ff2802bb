// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display unit's channels as the monitor shows their inputs: each channel's polynomial of
// the value the window shows for its input (ShownValue), what the monitor's Display window and
// live plot draw in the car's units.

#include <span>
#include <vector>

#include "engineering/channels.h"
#include "monitor/monitorvalues.h"

namespace monitor {

// The channel's value from what the window shows for its input; false while the input shows
// none, and for a channel derived from the lap beacon (no live value).
[[nodiscard]] bool ShownChannelValue(const MonitorState& state, const engineering::Channel& channel,
                                     double& value);
// One value per channel, NaN where ShownChannelValue gives none.
[[nodiscard]] std::vector<double> ShownChannelValues(
    const MonitorState& state, std::span<const engineering::Channel> channels);

}  // namespace monitor
