// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a plot shows of a channel: its samples (times and values, read through a small interface
// so that a recorded session and a live buffer plot alike), its name, unit, colour and alarm
// bands.

#include <QColor>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "columns/timecolumn.h"

namespace plot {

// Times in seconds, non-decreasing; values in the channel's unit, in `v` or `vf` (the other
// empty). The spans stay valid until the source changes.
struct Samples {
    columns::TimeColumn t;
    std::span<const double> v;
    std::span<const float> vf;
    [[nodiscard]] std::size_t size() const {
        return std::min(t.size(), vf.empty() ? v.size() : vf.size());
    }
};

class SampleSource {
  public:
    virtual ~SampleSource() = default;
    [[nodiscard]] virtual Samples samples() const = 0;
    // Changes whenever samples change other than by appending (a plot then re-reads the source
    // from the start); appending alone leaves it.
    [[nodiscard]] virtual std::uint64_t generation() const { return 0; }
};

// A source that owns its samples: live plots append to it and drop what is too old.
class SampleBuffer final : public SampleSource {
  public:
    void append(double time, double value) {
        m_t.push_back(time);
        m_v.push_back(value);
    }
    // Drops the samples before `time`, but only once they are at least half of the buffer, so
    // that dropping costs O(1) per sample appended; a plot showing [time, ...] sees no change.
    void dropBefore(double time);
    void clear();
    [[nodiscard]] Samples samples() const override { return {m_t, m_v, {}}; }
    [[nodiscard]] std::uint64_t generation() const override { return m_generation; }

  private:
    std::vector<double> m_t;
    std::vector<double> m_v;
    std::uint64_t m_generation = 0;
};

// A band between two values (either may be infinite), shaded across the pane: where a
// channel's value is in alarm.
struct AlarmBand {
    double from = 0.0;
    double to = 0.0;
};

struct Channel {
    QString id;        // the channel's id, as a drag carries it
    QString name;      // "Speed"
    QString unit;      // "m/s"; empty for a plain number
    QColor colour;     // invalid: the pane picks the next of SeriesColour()
    int decimals = 2;  // of the value read out at the cursor
    std::vector<AlarmBand> alarms;
    std::shared_ptr<const SampleSource> source;
};

// The value at the cursor, one rule for every view that reads one out (the plot's legend and
// read-out, the track map's label): the last sample at or before `time` (values hold until the
// next sample); nothing before the first sample or where the value is missing (NaN).
[[nodiscard]] std::optional<double> ValueAtCursor(const SampleSource& source, double time);
// Its text with the channel's decimal places (0 to 9).
[[nodiscard]] QString CursorValueText(double value, int decimals);

// Distinct colours for the channels of a pane, readable on white, in the order they are given.
[[nodiscard]] QColor SeriesColour(int index);

// The MIME type of a channel dragged onto a plot; the data is the channel's id in UTF-8.
inline constexpr char kQuantityMimeType[] = "application/x-ketra2-quantity";

}  // namespace plot
