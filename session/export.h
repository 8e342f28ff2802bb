// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tables of a session for spreadsheets and scripts:
//
// - the wide table: one row per time step, "Time [s]", "Lap", then one column per quantity
//   named as the monitor's row caption ("Lateral Acceleration [g]"), each holding the latest
//   value at or before that time, empty before the first; a gap in the data is one row
//   (kWideGapSeconds);
// - the lap table is engineering's (engineering/laps.h): it needs distance along the lap.
//
// Columns computed outside the session (engineering values) follow the quantities through
// `WideOptions::extraColumns`.
//
// Numbers use a full stop and no thousands separator; lines end in "\n"; a header cell holding a
// comma, a quote or a line break is quoted (CsvField).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "live/messagetypes.h"
#include "session/session.h"

namespace session {

// Where text goes: a file for the tools, a QIODevice or a string for the viewer.
class TextSink {
  public:
    virtual ~TextSink() = default;
    virtual bool write(std::string_view text) = 0;  // false on failure, errorText() says why
    [[nodiscard]] virtual std::string errorText() const = 0;
};

class FileTextSink final : public TextSink {
  public:
    explicit FileTextSink(std::FILE* file) : m_file(file) {}
    bool write(std::string_view text) override;
    [[nodiscard]] std::string errorText() const override { return m_error; }

  private:
    std::FILE* m_file;
    std::string m_error;
};

class StringTextSink final : public TextSink {
  public:
    bool write(std::string_view text) override {
        m_text.append(text);
        return true;
    }
    [[nodiscard]] std::string errorText() const override { return {}; }
    [[nodiscard]] const std::string& text() const { return m_text; }

  private:
    std::string m_text;
};

// Session times from `start` to `end`, the end included unless `endIncluded` is false.
struct TimeRange {
    double start = 0.0;
    double end = std::numeric_limits<double>::infinity();
    bool endIncluded = true;
};

// 0 to the last message.
[[nodiscard]] TimeRange WholeSession(const Session& session);
// Lap n from its start up to (not including) the next lap's start; lap 0 is the out lap before
// the first edge, the lap after the last edge runs to the last message. An empty range (start
// after end) for a lap that does not exist.
[[nodiscard]] TimeRange LapRange(const Session& session, int lap);

// A column of the wide table computed outside the session: its header cell and its samples,
// times in seconds ascending, one value each. A row shows the latest sample at or before its
// time (empty before the first, and for a NaN value), in the shortest form that reads back to
// the same double. The spans must outlive the write.
struct ExtraColumn {
    std::string header;  // "Oil Pres [Bar]"; written as CsvField writes it
    columns::TimeColumn time;
    std::span<const double> values;
};

// A stretch of the wide table longer than this without a new value in any of its columns (a
// gap in the data) is not filled with rows: one row with only the time and the lap marks it,
// and the rows go on at the first time step at or after the next value. So the rows are
// bounded by the values, whatever the times between them.
inline constexpr double kWideGapSeconds = 1.0;

// The most rows a second of a wide table: one a microsecond, the resolution of a capture's read
// times. Finer rows would repeat the same values, and their count outgrows any number.
inline constexpr double kMaxWideRate = 1e6;

struct WideOptions {
    double rate = 50.0;  // rows per second, above 0, at most kMaxWideRate
    TimeRange range;     // limited to the session; rows at range.start + k / rate
    // The quantities, in this order; none given: every quantity, in the table's order (an empty
    // list: no quantity column, the extra columns only).
    std::optional<std::vector<live::Quantity>> columns;
    std::vector<ExtraColumn> extraColumns;  // after the quantities, in this order
    std::function<void(double)> progress;   // share of the rows written, 0 to 1
    const std::atomic<bool>* cancel = nullptr;
};

struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;  // "cannot write the table: No space left on device"
    std::uint64_t rows = 0;
};

// `value` with `decimals` places as std::to_chars writes it fixed, appended to `out`; a value
// that rounds to zero is written without a minus sign ("0.000", not "-0.000").
void AppendFixed(std::string& out, double value, int decimals);

// A CSV field as RFC 4180 writes one: in double quotes, each quote doubled, when it holds a
// comma, a quote or a line break (CR or LF); as it is otherwise.
[[nodiscard]] std::string CsvField(std::string_view text);

[[nodiscard]] std::string WideHeader(const std::vector<live::Quantity>& columns,
                                     const std::vector<ExtraColumn>& extraColumns = {});
[[nodiscard]] ExportResult WriteWideCsv(const Session& session, const WideOptions& options,
                                        TextSink& sink);

}  // namespace session
