// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitdisplay/unitvalues.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "config/configfile.h"
#include "config/defaults.h"
#include "fileio/fileio.h"

namespace unitdisplay {
namespace {

// Turns a configuration file into a unit, picks the value each slot shows, and draws the result. A
// caller reads the unit once with ReadUnitConfiguration(), may take values at a moment with
// ValuesAt(), and passes both to ShowUnit(), which composes each page's lines through
// ValuesOfPage(). Channels and values are matched by index, so both lists must be in the same
// order. No state is kept between calls.
std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Index of the last channel of `number`, -1 for none.
int FindChannel(std::span<const engineering::Channel> channels, int number) {
    // Runs from the back so that the last duplicate wins: for the numbers 29, 30, 29 a search for
    // 29 returns 2. The test comes before the decrement, so an empty list ends at once without the
    // unsigned index wrapping.
    for (std::size_t i = channels.size(); i-- > 0;) {
        if (channels[i].number == number) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

std::optional<dashpreview::UnitConfiguration> ReadUnitConfiguration(const QString& path,
                                                                    QString& error) {
    // The extension decides both the size limit of the read and how the bytes are parsed.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const fileio::ReadResult read = fileio::ReadFileBounded(
        ToPath(path), csv ? config::kMaxDefaultFileSize : config::kMaxConfigFileSize);
    if (!read.ok()) {
        error = QString::fromStdString(read.message);
        return std::nullopt;
    }
    std::optional<dashpreview::UnitConfiguration> unit =
        dashpreview::ConfigurationOfFile(read.data, csv);
    if (!unit) {
        // A failed read brings its own message; data that was read but not understood gets one
        // here, with the path.
        error = QStringLiteral("\"%1\": %2")
                    .arg(path, QString::fromLatin1(
                                   config::kCorruptDataText.data(),
                                   static_cast<qsizetype>(config::kCorruptDataText.size())));
    }
    return unit;
}

dashpreview::PageValues ValuesOfPage(const config::ConfigTables& tables, int page,
                                     std::span<const engineering::Channel> channels,
                                     std::span<const double> values) {
    dashpreview::PageValues shown;
    if (page < 0 || static_cast<std::size_t>(page) >= tables.DisplayTable.size()) return shown;
    const config::DisplayRecord& record = tables.DisplayTable[static_cast<std::size_t>(page)];
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const int i = FindChannel(channels, record.Slots[k].ChannelNumber);
        // Leaves the slot without a value, also when `values` is shorter than `channels`. That
        // differs from NaN, which is passed on as a value and drawn as dashes instead of the
        // placeholder.
        if (i < 0 || static_cast<std::size_t>(i) >= values.size()) continue;
        const engineering::Channel& channel = channels[static_cast<std::size_t>(i)];
        shown[k] = dashpreview::SlotValue{values[static_cast<std::size_t>(i)], channel.lowAlarm,
                                          channel.highAlarm};
    }
    return shown;
}

std::vector<double> ValuesAt(const engineering::EvaluatedSet& set, double seconds) {
    std::vector<double> values;
    values.reserve(set.series.size());
    for (const engineering::Series& series : set.series) {
        // Finds the first sample later than `seconds`; the one before it is wanted. With times 0,
        // 1, 2, both 1.0 and 1.5 give index 2 and so value 1. An empty series, or a time before
        // the first sample, gives begin() and so NaN. The times must be in ascending order.
        const auto after = std::upper_bound(series.time.begin(), series.time.end(), seconds);
        values.push_back(
            after == series.time.begin()
                ? std::numeric_limits<double>::quiet_NaN()
                : series.values[static_cast<std::size_t>(after - series.time.begin() - 1)]);
    }
    return values;
}

void ShowUnit(dashpreview::UnitScreen& screen, const dashpreview::UnitConfiguration& unit, int page,
              std::span<const engineering::Channel> channels, const std::vector<double>* values) {
    const bool quadrant = unit.variant == config::ToolVariant::Quadrant;
    const config::ConfigTables& tables = unit.tables;
    for (int q = 0; q < (quadrant ? 4 : 1); ++q) {
        // On the quadrant unit q is both the page and the place on the screen, and `page` is
        // ignored; the dashboard display has the single place 0.
        const int shown = quadrant ? q : page;
        dashpreview::PageSlots pageSlots = dashpreview::SlotsOfPage(tables, shown);
        dashpreview::PageValues pageValues;
        if (values != nullptr) {
            pageValues = ValuesOfPage(tables, shown, channels, *values);
            for (std::size_t k = 0; k < pageSlots.size(); ++k) {
                if (!pageSlots[k]) continue;  // also every slot of a page out of range
                const config::DisplayRecord& record =
                    tables.DisplayTable[static_cast<std::size_t>(shown)];
                const int i = FindChannel(channels, record.Slots[k].ChannelNumber);
                if (i >= 0) {
                    // Changes the local copy of the slots, not the unit's table. With 3 places
                    // 3.14159 shows as 3.142, whatever the table says; a slot without a channel
                    // keeps the table's places.
                    pageSlots[k]->channel.decimalPlaces =
                        channels[static_cast<std::size_t>(i)].decimals;
                }
            }
        }
        screen.setLines(q, dashpreview::ComposeWithValues(pageSlots, pageValues));
    }
}

}  // namespace unitdisplay
