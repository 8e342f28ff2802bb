// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The channels the programs show: one per quantity of the table of message types, named by its row
// caption and unit ("Speed [m/s]"), with its samples as a plot source. The id is that label: a
// drag onto a plot, the window's settings and `--channels` all carry it.

#include <QString>
#include <QStringList>

#include <memory>
#include <span>
#include <vector>

#include "live/messagetypes.h"
#include "plot/plotview.h"
#include "plot/qualitystrip.h"
#include "plot/series.h"
#include "session/quality.h"
#include "session/session.h"

namespace channels {

struct ChannelSpec {
    QString id;                           // "Speed [m/s]"
    QString caption;                      // "Speed"
    QString unit;                         // "m/s"; "-" for an on/off state
    QString group;                        // the title of its group in a channel list: "GPS output"
    int decimals = 3;                     // of a value read out
    std::size_t samples = 0;              // 0: nothing to plot (the file holds no message of it)
    std::vector<plot::AlarmBand> alarms;  // shaded on the plot where the value is in alarm
    std::shared_ptr<const plot::SampleSource> source;
};

// The monitor's frame titles: "Accelerometer Output", "GPS output", "Digital inputs",
// "Analogue inputs".
[[nodiscard]] QString GroupTitle(live::QuantityGroup group);
// "Lateral Acceleration [g]", from the table.
[[nodiscard]] QString QuantityId(live::Quantity quantity);
// A channel of the table without samples (a live window gives each its own buffer).
[[nodiscard]] ChannelSpec QuantityChannel(live::Quantity quantity,
                                          std::shared_ptr<const plot::SampleSource> source);

// Every quantity of the table, in its order, over the session's series.
[[nodiscard]] std::vector<ChannelSpec> SessionChannels(
    const std::shared_ptr<const session::Session>& session);

// "Speed [m/s],Channel 1 [V]" as ids; blanks round each name are dropped, empty names skipped.
// A name holding a comma is written in double quotes, a quote in it doubled, as in a CSV header:
// "Temp, Oil [C]" or "Boost ""raw"" [V]".
[[nodiscard]] QStringList SplitChannelList(const QString& text);

// The plot's description of a channel.
[[nodiscard]] plot::Channel PlotChannel(const ChannelSpec& spec);

// Channels on plot panes, by id. ShowChannel adds to `pane` (paneCount(): a new pane at the
// bottom) and moves a channel shown elsewhere; HideChannel removes a pane it leaves empty.
int ShowChannel(plot::PlotView& view, const ChannelSpec& spec, int pane);
bool HideChannel(plot::PlotView& view, const QString& id);
[[nodiscard]] int PaneOfChannel(const plot::PlotView& view, const QString& id);  // -1: not shown
// The ids shown, pane by pane.
[[nodiscard]] std::vector<QStringList> ShownChannels(const plot::PlotView& view);

// The data-quality strip's marks over [t0, t1] in `bins` columns (session::QualityMarks).
[[nodiscard]] std::vector<plot::StripMark> StripMarks(
    std::span<const session::QualityEvent> skipped, std::span<const session::QualityEvent> rejected,
    double t0, double t1, int bins);

}  // namespace channels
