// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace session {

namespace {

constexpr std::size_t kChunk = 64 * 1024;  // text handed to the sink at a time
constexpr std::uint64_t kProgressRows = 4096;

void appendShortest(std::string& out, float value) {
    std::array<char, 32> text{};
    const auto done = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), static_cast<std::size_t>(done.ptr - text.data()));
}

// Decimals of the time column: milliseconds, finer for rates above 1 kHz.
int timeDecimals(double rate) {
    // A rate of exactly 1000 keeps 3 decimals. At 2500 rows per second the rows are 0.0004 s
    // apart, and 4 decimals keep neighbouring times distinct.
    int decimals = 3;
    while (decimals < 9 && rate > std::pow(10.0, decimals)) ++decimals;
    return decimals;
}

ExportResult writeFailed(const TextSink& sink, ExportResult result) {
    const std::string reason = sink.errorText();
    result.error = "cannot write the table" + (reason.empty() ? std::string() : ": " + reason);
    return result;
}

// One column of the wide table: the sample shown and its text, which changes only with it.
struct Column {
    SeriesView series;
    int decimals = 3;
    // The sample shown, -1 before the first one. The text must be formatted again whenever this
    // changes, as rows only copy the text.
    std::ptrdiff_t index = -1;
    std::string text;

    void format() {
        text.clear();
        if (index < 0) return;
        const auto i = static_cast<std::size_t>(index);
        // Double-precision values, where the series has them, take precedence and get fixed
        // decimals. Otherwise a NaN leaves the cell empty.
        if (!series.precise.empty()) {
            AppendFixed(text, series.precise[i], decimals);
        } else if (!std::isnan(series.values[i])) {
            appendShortest(text, series.values[i]);
        }
    }
};

// An extra column: latest sample at or before the row's time, full double precision.
struct Extra {
    // Points into the caller's options.extraColumns, which must stay in place for the whole
    // export.
    const ExtraColumn* column = nullptr;
    std::ptrdiff_t index = -1;
    std::string text;

    void format() {
        text.clear();
        if (index < 0) return;
        const double value = column->values[static_cast<std::size_t>(index)];
        if (std::isnan(value)) return;
        std::array<char, 32> digits{};
        const auto done = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        text.append(digits.data(), static_cast<std::size_t>(done.ptr - digits.data()));
    }
    // The index only moves forward, so calls must come with times that do not decrease. Of several
    // samples at one time the last wins: with times 0, 1, 1, 2 and t = 1 the index ends at 2.
    void advance(double t) {
        const std::ptrdiff_t before = index;
        const auto& time = column->time;
        while (static_cast<std::size_t>(index + 1) < time.size() &&
               time[static_cast<std::size_t>(index + 1)] <= t) {
            ++index;
        }
        if (index != before) format();
    }
};

}  // namespace

void AppendFixed(std::string& out, double value, int decimals) {
    std::array<char, 64> text{};
    const auto done = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::fixed, decimals);
    std::string_view shown(text.data(), static_cast<std::size_t>(done.ptr - text.data()));
    // A value that rounds to zero is written without a minus sign.
    if (shown.size() > 1 && shown.front() == '-' &&
        shown.find_first_not_of("-0.") == std::string_view::npos) {
        shown.remove_prefix(1);
    }
    out.append(shown);
}

bool FileTextSink::write(std::string_view text) {
    // WriteWideCsv ends with an empty write when its last row has just completed a chunk.
    if (text.empty()) return true;
    if (std::fwrite(text.data(), 1, text.size(), m_file) == text.size()) return true;
    // errno is read straight after the failed call, before another library call can change it. A
    // short count is a failure too; the rest is not retried.
    m_error = std::strerror(errno);
    return false;
}

TimeRange WholeSession(const Session& session) {
    return {0.0, session.duration()};
}

// Lap 0 is the stretch before the first lap start. With starts at 10 and 70, lap 0 is 0 to 10, lap
// 1 is 10 to 70 and lap 2 runs from 70 to the session's end. A lap's end is excluded where another
// lap follows, so a row at 70 belongs to lap 2 alone. A lap number outside this gets a range whose
// start lies after its end, for which WriteWideCsv writes no rows.
TimeRange LapRange(const Session& session, int lap) {
    const auto starts = session.lapStarts();
    const auto count = static_cast<int>(starts.size());
    if (lap < 0 || lap > count) return {1.0, 0.0, false};
    const double start = lap == 0 ? 0.0 : starts[static_cast<std::size_t>(lap - 1)];
    if (lap == count) return {start, session.duration()};
    return {start, starts[static_cast<std::size_t>(lap)], false};
}

// A field holding a comma, quote or line break is wrapped in quotes and its own quotes are
// doubled: a"b becomes "a""b".
std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The order here, time, lap, quantities, extra columns, must match the order in which WriteWideCsv
// appends the cells of a row.
std::string WideHeader(const std::vector<live::Quantity>& columns,
                       const std::vector<ExtraColumn>& extraColumns) {
    std::string header = "Time [s],Lap";
    for (const live::Quantity quantity : columns) {
        header += ',';
        header += CsvField(live::QuantityLabel(quantity));
    }
    for (const ExtraColumn& extra : extraColumns) {
        header += ',';
        header += CsvField(extra.header);
    }
    header += '\n';
    return header;
}

// Steps through evenly spaced rows while each column keeps a cursor on its latest sample, so
// samples are passed once and never searched again. The options are checked before the first
// write, so a rejected export leaves the sink untouched.
ExportResult WriteWideCsv(const Session& session, const WideOptions& options, TextSink& sink) {
    ExportResult result;
    // Written as negated comparisons so that a NaN rate is refused as well.
    if (!(options.rate > 0.0) || !(options.rate <= kMaxWideRate)) {
        result.error = "the rate must be a positive number of rows per second, at most 1000000";
        return result;
    }
    std::vector<live::Quantity> quantities;
    if (options.columns) {
        quantities = *options.columns;
    } else {
        for (const live::QuantityInfo& info : live::Quantities())
            quantities.push_back(info.quantity);
    }
    std::vector<Column> columns;
    columns.reserve(quantities.size());
    for (const live::Quantity quantity : quantities) {
        columns.push_back({session.series(quantity), live::QuantityOf(quantity).decimals, -1, {}});
    }

    const TimeRange whole = WholeSession(session);
    const double start = std::max(options.range.start, whole.start);
    // A range reaching past the session is cut to it and then includes the last moment: 90 to 120
    // in a session of 100 s still has the row at 100.
    const bool endIncluded = options.range.endIncluded || options.range.end > whole.end;
    const double end = std::min(options.range.end, whole.end);
    // Row k is at start + k / rate, computed alike for the range test and the lap column. The
    // session's last moment is kept whatever the rounding.
    const auto inRange = [&](double t) { return endIncluded ? t <= end + 1e-9 : t < end; };
    // Computed from k, not by adding a step to the row before, so rounding errors do not pile up
    // over a long table.
    const auto rowTime = [&](std::uint64_t k) {
        return start + static_cast<double>(k) / options.rate;
    };

    std::vector<Extra> extras;
    extras.reserve(options.extraColumns.size());
    for (const ExtraColumn& column : options.extraColumns) {
        if (column.values.size() != column.time.size()) {
            result.error = "the column \"" + column.header + "\" has not one value per time";
            return result;
        }
        extras.push_back({&column, -1, {}});
    }

    std::string out = WideHeader(quantities, options.extraColumns);
    out.reserve(kChunk + 4096);
    const int decimals = timeDecimals(options.rate);
    const auto lapStarts = session.lapStarts();
    std::size_t lapsBegun = 0;  // lap starts at or before the row's time
    // Formatted here because the row loop formats only when an index changes.
    for (Column& column : columns) {
        column.index = column.series.indexAt(start);
        column.format();
    }
    for (Extra& extra : extras) extra.advance(start);
    // Without any column, latest would stay at the start and next at infinity, and a table of only
    // time and lap would break off as a gap.
    const bool watchGaps = !columns.empty() || !extras.empty();
    const double span = end - start;

    std::uint64_t rows = 0;
    for (std::uint64_t k = 0; !session.empty() && start <= end;) {
        const double t = rowTime(k);
        if (!inRange(t)) break;
        while (lapsBegun < lapStarts.size() && lapStarts[lapsBegun] <= t) ++lapsBegun;
        // The latest sample of any column at or before t, and the next one after it.
        double latest = start;
        double next = std::numeric_limits<double>::infinity();
        // One column with a recent sample is enough to keep a row from being a gap, however old
        // the others are.
        const auto watch = [&](const columns::TimeColumn& time, std::ptrdiff_t index) {
            if (index >= 0) latest = std::max(latest, time[static_cast<std::size_t>(index)]);
            if (static_cast<std::size_t>(index + 1) < time.size()) {
                next = std::min(next, time[static_cast<std::size_t>(index + 1)]);
            }
        };
        for (Column& column : columns) {
            const std::ptrdiff_t before = column.index;
            const auto& time = column.series.time;
            while (static_cast<std::size_t>(column.index + 1) < time.size() &&
                   time[static_cast<std::size_t>(column.index + 1)] <= t) {
                ++column.index;
            }
            if (column.index != before) column.format();
            watch(time, column.index);
        }
        for (Extra& extra : extras) {
            extra.advance(t);
            watch(extra.column->time, extra.index);
        }
        // A stretch without a new value for longer than kWideGapSeconds is not filled: one row
        // with the time and the lap marks it, and the rows go on at the next value.
        const bool gap = watchGaps && t - latest > kWideGapSeconds;
        AppendFixed(out, t, decimals);
        out += ',';
        out += std::to_string(lapsBegun);
        for (const Column& column : columns) {
            out += ',';
            // The comma stays, so a gap row has as many fields as the header. The cached text is
            // kept for the rows after the gap.
            if (!gap) out += column.text;
        }
        for (const Extra& extra : extras) {
            out += ',';
            if (!gap) out += extra.text;
        }
        out += '\n';
        ++rows;
        if (out.size() >= kChunk) {
            if (!sink.write(out)) return writeFailed(sink, result);
            out.clear();
        }
        // On cancelling, text still held in out is not handed to the sink.
        if (rows % kProgressRows == 0) {
            if (options.cancel != nullptr && options.cancel->load()) {
                result.cancelled = true;
                result.rows = rows;
                return result;
            }
            // A range of a single moment has no span to divide by.
            if (options.progress && span > 0.0) {
                options.progress(std::min(1.0, (t - start) / span));
            }
        }
        if (!gap) {
            ++k;
            continue;
        }
        if (!std::isfinite(next)) break;  // no value comes any more
        // The first row at or after the next value.
        std::uint64_t after = k + 1;
        // With start 0, rate 10 and the next value at 12.34, 123.4 rounds up to row 124, at 12.4
        // s. The loop below makes up for rounding: a row still short of the value would be written
        // as a second gap row.
        const double steps = std::ceil((next - start) * options.rate);
        if (steps > static_cast<double>(after)) after = static_cast<std::uint64_t>(steps);
        while (rowTime(after) < next) ++after;
        k = after;
    }
    // Also the only write of a short table, even one with just the header.
    if (!sink.write(out)) return writeFailed(sink, result);
    if (options.progress) options.progress(1.0);
    result.ok = true;
    result.rows = rows;
    return result;
}

}  // namespace session
