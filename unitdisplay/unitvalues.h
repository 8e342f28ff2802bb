// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A display unit's pages filled with the values of the display unit's channels: which value each
// slot shows, and the screen drawn with them. Where the values come from is the caller's: the
// viewer takes them at its cursor, the monitor as they arrive.

#include <QString>

#include <optional>
#include <span>
#include <vector>

#include "dashpreview/preview.h"
#include "dashpreview/unitscreen.h"
#include "engineering/channels.h"

namespace unitdisplay {

// Reads a configuration file (*.dat) or a channel CSV (by the extension ".csv", any case) as the
// unit holds it (dashpreview::ConfigurationOfFile). nullopt with `error` naming the file and the
// reason when it cannot be read or is damaged.
[[nodiscard]] std::optional<dashpreview::UnitConfiguration> ReadUnitConfiguration(
    const QString& path, QString& error);

// The values of a page's slots: each slot's channel found by its number among `channels` (the
// last of that number, as the channel table's lookup takes it), values[i] being channel i's value
// (NaN: none at that moment), with the channel's alarms. A slot whose channel is not among
// `channels` gets none (it keeps its placeholder).
[[nodiscard]] dashpreview::PageValues ValuesOfPage(const config::ConfigTables& tables, int page,
                                                   std::span<const engineering::Channel> channels,
                                                   std::span<const double> values);

// The last sample of each channel at or before `seconds` (NaN before its first).
[[nodiscard]] std::vector<double> ValuesAt(const engineering::EvaluatedSet& set, double seconds);

// Draws `unit` on `screen`: the quadrant unit's four quadrants, or page `page` of the dashboard
// display. With `values` (one per channel) the slots show them, rounded to each channel's
// decimal places as `channels` hold them (so that a changed number of places shows at once);
// without, every slot shows its placeholder as the configuration tools do.
void ShowUnit(dashpreview::UnitScreen& screen, const dashpreview::UnitConfiguration& unit, int page,
              std::span<const engineering::Channel> channels, const std::vector<double>* values);

}  // namespace unitdisplay
