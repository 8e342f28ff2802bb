// SPDX-License-Identifier: GPL-3.0-or-later
#include "engineering/laps.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "session/export.h"

namespace engineering {

namespace {

// Turns a session's speed or position samples into distance along each lap, then uses that to
// compare laps, time sectors and fill lap tables, which it writes as CSV. DistanceAlong builds a
// trace of paired time and distance, and the overlays and sector times read it back through timeAt
// and distanceAt. LapTable joins rows, traces, sectors and channel statistics for one session;
// CombinedLapTable runs it for several sessions and ranks their laps again. NaN marks a value that
// does not exist, passes through the differences and becomes an empty CSV field. The functions
// keep no state between calls.
constexpr std::size_t kMaxGridPoints = 1'000'000;
constexpr double kMaxStep = 0.1;       // seconds between the points of a speed trace
constexpr double kMaxPieces = 1000.0;  // points added across one gap at most

// Linear between the samples either side, held flat beyond the ends; NaN samples left out.
// Only the samples that matter between `start` and `end` are kept: those within, and the
// nearest one with a value on either side.
class Interpolated {
  public:
    // With samples at 0, 1, 2, 3 and 4 s, a range of 1.5 to 2.5 s keeps those at 1, 2 and 3 s: one
    // inside and a neighbour on each side, which is what at() needs to interpolate at both ends of
    // the range.
    Interpolated(const session::SeriesView& series, double start, double end) {
        const auto time = series.time;
        auto first = static_cast<std::size_t>(std::lower_bound(time.begin(), time.end(), start) -
                                              time.begin());
        // Walks back over NaN samples to the nearest value before the start. If there is none it
        // stops at index 0, and the copy loop below drops the NaN samples it passed.
        while (first > 0) {
            --first;
            if (!std::isnan(series.value(first))) break;
        }
        auto last = static_cast<std::size_t>(std::upper_bound(time.begin(), time.end(), end) -
                                             time.begin());
        while (last < time.size() && std::isnan(series.value(last))) ++last;
        // The clamp matters when no value follows the end: last is then already the size, and one
        // more would read past the series.
        last = std::min(last + 1, time.size());  // past the first value after the end
        m_time.reserve(last - first);
        m_value.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) {
            const double v = series.value(i);
            if (std::isnan(v)) continue;
            m_time.push_back(time[i]);
            m_value.push_back(v);
        }
    }
    [[nodiscard]] bool empty() const { return m_time.empty(); }
    [[nodiscard]] std::span<const double> time() const { return m_time; }
    [[nodiscard]] double value(std::size_t i) const { return m_value[i]; }
    // Must not be called when empty(), since front() and back() need an element. Callers test
    // empty() or anyWithin first.
    [[nodiscard]] double at(double t) const {
        const auto after = std::upper_bound(m_time.begin(), m_time.end(), t);
        if (after == m_time.begin()) return m_value.front();
        if (after == m_time.end()) return m_value.back();
        const auto i = static_cast<std::size_t>(after - m_time.begin());
        const double t0 = m_time[i - 1];
        const double t1 = m_time[i];
        if (t1 <= t0) return m_value[i];
        return m_value[i - 1] + (m_value[i] - m_value[i - 1]) * (t - t0) / (t1 - t0);
    }

  private:
    std::vector<double> m_time;
    std::vector<double> m_value;
};

// Finds the first sample at or after the start and asks whether it still lies before or at the
// end. Interpolated also keeps neighbours outside the range, so a non-empty series alone does not
// prove that the lap itself has data.
bool anyWithin(std::span<const double> time, double start, double end) {
    const auto first = std::lower_bound(time.begin(), time.end(), start);
    return first != time.end() && *first <= end;
}

// Integrates speed over time with the trapezoidal rule. Needs at least one sample between start
// and end, which DistanceAlong checks; that also keeps the clipped end from falling before the
// start.
DistanceTrace fromSpeed(const Interpolated& speed, double start, double end) {
    DistanceTrace trace;
    trace.source = DistanceSource::Speed;
    const auto time = speed.time();
    // When the speed stops before the lap does, the trace ends at the last sample instead of
    // carrying a flat speed on to the end. A sample kept from beyond the end leaves the end as it
    // is.
    end = std::min(end, time.back());
    trace.time.push_back(start);
    trace.distance.push_back(0.0);
    double lastT = start;
    // Negative speeds count as zero here and in add, so distance never decreases. timeAt searches
    // the distances by bisection and depends on that order.
    double lastV = std::max(0.0, speed.at(start));
    // A longer step (a dropout) is cut into pieces, so that the distance between the trace's
    // points follows the interpolated speed.
    const auto add = [&](double t, double v) {
        v = std::max(0.0, v);
        // A step of 0.25 s gives ceil(2.5) = 3 pieces. A 200 s dropout would give 2000, so the cap
        // holds it at 1000 pieces of 0.2 s. A step of no length gives 0 pieces and adds no point,
        // so a repeated timestamp does not repeat a time in the trace.
        const double pieces = std::min(kMaxPieces, std::ceil((t - lastT) / kMaxStep));
        const double t0 = lastT;
        const double v0 = lastV;
        for (double k = 1.0; k <= pieces; ++k) {
            // The last piece takes t and v themselves, so rounding in the division cannot move the
            // sample's own point.
            const double tk = k == pieces ? t : t0 + (t - t0) * k / pieces;
            const double vk = k == pieces ? v : v0 + (v - v0) * k / pieces;
            // The mean of the two speeds times the time between them: 20 then 30 m/s over 0.1 s
            // adds 0.5 * 50 * 0.1 = 2.5 m.
            trace.distance.push_back(trace.distance.back() + 0.5 * (lastV + vk) * (tk - lastT));
            trace.time.push_back(tk);
            lastT = tk;
            lastV = vk;
        }
    };
    // Starts after the samples at or before the start, since the first point already stands for
    // the speed there.
    auto i =
        static_cast<std::size_t>(std::upper_bound(time.begin(), time.end(), start) - time.begin());
    // Stops short of the end, which the next line adds once with its interpolated speed, whether
    // or not a sample falls exactly on it.
    for (; i < time.size() && time[i] < end; ++i) add(time[i], speed.value(i));
    if (end > lastT) add(end, speed.at(end));
    return trace;
}

// Sums the straight lines between successive fixes. x and y are paired by index and only x's times
// are used, so both must hold the same number of samples. Unlike fromSpeed, the trace ends at the
// last fix in the range and adds no point at the end itself.
DistanceTrace fromPosition(const Interpolated& x, const Interpolated& y, double start, double end) {
    DistanceTrace trace;
    trace.source = DistanceSource::Position;
    const auto time = x.time();
    trace.time.push_back(start);
    trace.distance.push_back(0.0);
    // From the position at the start (interpolated when a fix came before it).
    double lastX = x.at(start);
    double lastY = y.at(start);
    auto i =
        static_cast<std::size_t>(std::upper_bound(time.begin(), time.end(), start) - time.begin());
    for (; i < time.size() && time[i] <= end; ++i) {
        const double px = x.value(i);
        const double py = y.value(i);
        trace.distance.push_back(trace.distance.back() + std::hypot(px - lastX, py - lastY));
        trace.time.push_back(time[i]);
        lastX = px;
        lastY = py;
    }
    return trace;
}

// A difference to the best lap: "+0.250", "-0.125", and "0.000" without a sign.
void appendDifference(std::string& out, double seconds) {
    // The rounding test keeps the plus sign off a difference that prints as zero: 0.0004 s rounds
    // to 0 thousandths and gets no sign, while 0.0006 s rounds to 1 and does.
    if (seconds > 0.0 && std::round(seconds * 1000.0) != 0.0) out += '+';
    session::AppendFixed(out, seconds, 3);
}

// Takes the result by value and hands it back with the error filled in, so a writer can return it
// directly. The sink's reason is appended only when it has one.
session::ExportResult writeFailed(const session::TextSink& sink, session::ExportResult result) {
    const std::string reason = sink.errorText();
    result.error = "cannot write the table" + (reason.empty() ? "" : ": " + reason);
    return result;
}

// A distance in a message: "800", "812.5".
std::string numberText(double metres) {
    std::array<char, 32> text{};
    // Without a precision, to_chars writes the shortest text that reads back as the same number,
    // and it ignores the locale, so the decimal point stays a point.
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), metres);
    return ec == std::errc{} ? std::string(text.data(), end) : std::string("?");
}

}  // namespace

// Linear between the trace's points and held at the first or last distance outside them. timeAt
// differs: it answers NaN outside the trace.
double DistanceTrace::distanceAt(double seconds) const {
    if (time.empty() || std::isnan(seconds)) return std::nan("");
    const auto after = std::upper_bound(time.begin(), time.end(), seconds);
    if (after == time.begin()) return distance.front();
    if (after == time.end()) return distance.back();
    const auto i = static_cast<std::size_t>(after - time.begin());
    const double t0 = time[i - 1];
    const double t1 = time[i];
    // upper_bound makes t0 <= seconds < t1, so the divisor is above zero even where times repeat.
    return distance[i - 1] + (distance[i] - distance[i - 1]) * (seconds - t0) / (t1 - t0);
}

// The inverse of distanceAt. A distance the lap did not reach gives NaN, which is how a shorter
// lap drops out of overlays and sector times.
double DistanceTrace::timeAt(double metres) const {
    if (time.empty() || std::isnan(metres) || metres > total() || metres < 0.0) {
        return std::nan("");
    }
    // lower_bound finds the first point that reaches the distance, so a car standing still is
    // timed at its arrival. With distances 0, 5, 5, 8 a query for 5 picks index 1. It also makes
    // d0 < metres <= d1, so the division below cannot be by zero.
    const auto reached = std::lower_bound(distance.begin(), distance.end(), metres);
    const auto i = static_cast<std::size_t>(reached - distance.begin());
    if (i == 0) return time.front();
    const double d0 = distance[i - 1];
    const double d1 = distance[i];
    return time[i - 1] + (time[i] - time[i - 1]) * (metres - d0) / (d1 - d0);
}

// Prefers speed and falls back on position only when no speed sample lies within the range. With
// neither it returns an empty trace, which the callers have to expect.
DistanceTrace DistanceAlong(const DistanceInput& input, double start, double end) {
    // Written as a negation so that a NaN bound is refused along with a reversed range.
    if (!(end >= start)) return {};
    const Interpolated speed(input.speed, start, end);
    if (!speed.empty() && anyWithin(speed.time(), start, end)) return fromSpeed(speed, start, end);
    const Interpolated x(input.x, start, end);
    const Interpolated y(input.y, start, end);
    // fromPosition walks x and y with one index, so series that differ in length after their NaN
    // samples are dropped are not used.
    if (!x.empty() && x.time().size() == y.time().size() && anyWithin(x.time(), start, end)) {
        return fromPosition(x, y, start, end);
    }
    return {};
}

DistanceTrace LapDistance(const session::Session& session, int lap) {
    const session::TimeRange range = session::LapRange(session, lap);
    return DistanceAlong(
        {session.series(live::Quantity::Speed), session.series(live::Quantity::PositionX),
         session.series(live::Quantity::PositionY)},
        range.start, range.end);
}

// Puts both laps on one distance grid that starts at 0 and is as long as the longer lap. The
// session times say when each lap passed a point; timeA and timeB count from the lap's own start.
LapOverlay OverlayLaps(const DistanceTrace& a, const DistanceTrace& b, double step) {
    LapOverlay out;
    if (!(step > 0.0) || !std::isfinite(step)) step = 1.0;
    const double longest = std::max(a.total(), b.total());
    if (a.time.empty() && b.time.empty()) return out;
    // A longest lap of 1000.5 m at a step of 1 m gives 1001 points, from 0 to 1000 m.
    double points = std::floor(longest / step) + 1.0;
    if (points > static_cast<double>(kMaxGridPoints)) {
        // Too fine a step is widened to spread the permitted points over the whole lap instead of
        // cutting it short: 5000 m at 0.001 m would need 5,000,001 points, so the step becomes
        // about 0.005 m.
        step = longest / static_cast<double>(kMaxGridPoints - 1);
        points = static_cast<double>(kMaxGridPoints);
    }
    const auto n = static_cast<std::size_t>(points);
    out.distance.resize(n);
    out.timeA.resize(n);
    out.timeB.resize(n);
    out.delta.resize(n);
    out.sessionTimeA.resize(n);
    out.sessionTimeB.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(i) * step;
        out.distance[i] = d;
        out.sessionTimeA[i] = a.timeAt(d);
        out.sessionTimeB[i] = b.timeAt(d);
        out.timeA[i] = a.time.empty() ? std::nan("") : out.sessionTimeA[i] - a.time.front();
        out.timeB[i] = b.time.empty() ? std::nan("") : out.sessionTimeB[i] - b.time.front();
        // Above zero where lap B took longer to reach this distance, and NaN past the end of the
        // shorter lap.
        out.delta[i] = out.timeB[i] - out.timeA[i];
    }
    return out;
}

// Compares any number of laps with one reference, on a grid of distance or of time since each
// lap's start. The delta is a time difference at equal distance on both axes.
LapSetOverlay OverlayLapSet(std::span<const DistanceTrace> laps, std::size_t reference,
                            OverlayAxis axis, double step) {
    LapSetOverlay out;
    out.axis = axis;
    // An invalid reference returns with no grid and no laps, so a caller cannot count on one entry
    // for each lap given.
    if (laps.empty() || reference >= laps.size()) return out;
    if (!(step > 0.0) || !std::isfinite(step)) step = axis == OverlayAxis::Distance ? 1.0 : 0.05;
    double longest = 0.0;
    for (const DistanceTrace& lap : laps) {
        // An empty trace has no front() or back() to read.
        if (lap.time.empty()) continue;
        longest =
            std::max(longest, axis == OverlayAxis::Distance ? lap.total()
                                                            : lap.time.back() - lap.time.front());
    }
    double points = std::floor(longest / step) + 1.0;
    if (points > static_cast<double>(kMaxGridPoints)) {
        step = longest / static_cast<double>(kMaxGridPoints - 1);
        points = static_cast<double>(kMaxGridPoints);
    }
    const auto n = static_cast<std::size_t>(points);
    out.grid.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.grid[i] = static_cast<double>(i) * step;
    const auto lapTimeAt = [](const DistanceTrace& lap, double metres) {
        return lap.time.empty() ? std::nan("") : lap.timeAt(metres) - lap.time.front();
    };
    const DistanceTrace& ref = laps[reference];
    // The reference's distance at each grid point, and its lap time there.
    std::vector<double> refDistance(n, std::nan(""));
    std::vector<double> refTime(n, std::nan(""));
    for (std::size_t i = 0; i < n; ++i) {
        if (axis == OverlayAxis::Distance) {
            refDistance[i] = out.grid[i];
            refTime[i] = lapTimeAt(ref, out.grid[i]);
        } else if (!ref.time.empty() && ref.time.front() + out.grid[i] <= ref.time.back()) {
            refDistance[i] = ref.distanceAt(ref.time.front() + out.grid[i]);
            refTime[i] = out.grid[i];
        }
    }
    for (const DistanceTrace& lap : laps) {
        std::vector<double> times(n, std::nan(""));
        std::vector<double> delta(n, std::nan(""));
        // A lap without a trace skips this loop but still adds its two NaN columns, so the output
        // keeps the order and number of the laps given.
        for (std::size_t i = 0; i < n && !lap.time.empty(); ++i) {
            if (axis == OverlayAxis::Distance) {
                times[i] = lap.timeAt(out.grid[i]);
            } else if (lap.time.front() + out.grid[i] <= lap.time.back()) {
                times[i] = lap.time.front() + out.grid[i];
            }
            delta[i] = lapTimeAt(lap, refDistance[i]) - refTime[i];
        }
        out.sessionTime.push_back(std::move(times));
        out.delta.push_back(std::move(delta));
    }
    return out;
}

// Holds the last sample at or before each time, without interpolating. Times before the first
// sample, and NaN times, give NaN. The values are matched to the time column by index, so there
// must be one for each time.
std::vector<double> SampleAt(const columns::TimeColumn& time, std::span<const double> values,
                             std::span<const double> times) {
    std::vector<double> out(times.size(), std::nan(""));
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (std::isnan(times[i])) continue;
        const std::size_t after = time.upperBound(times[i]);
        if (after == 0) continue;
        out[i] = values[after - 1];
    }
    return out;
}

// The same hold rule for a series, whose values are read through value() one at a time. AtCursors
// relies on it.
std::vector<double> SampleAt(const session::SeriesView& series, std::span<const double> times) {
    std::vector<double> out(times.size(), std::nan(""));
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (std::isnan(times[i])) continue;
        const std::size_t after = series.time.upperBound(times[i]);
        if (after == 0) continue;
        out[i] = series.value(after - 1);
    }
    return out;
}

// Statistics weighted by time: each sample counts for as long as it is held, until the next sample
// or the end of the range, so uneven sampling does not bias the mean. A NaN sample adds neither
// value nor time.
RangeStats StatsOver(const session::SeriesView& series, double start, double end) {
    RangeStats out;
    if (series.empty() || !(end > start)) return out;
    const auto& time = series.time;
    // The sample held at the start, else the first one in the range.
    std::ptrdiff_t i = series.indexAt(start);
    double from = start;
    // Nothing is held yet at the start, so the range begins at the first sample and the time
    // before it has no weight. If that sample lies at or after the end, the loop does not run.
    if (i < 0) {
        i = 0;
        from = time[0];
    }
    double sum = 0.0;
    double sumSquares = 0.0;
    double weight = 0.0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    const auto n = static_cast<std::ptrdiff_t>(series.size());
    // The values are centred on the first one held, so that the squares keep their digits.
    double centre = std::nan("");
    for (; i < n && from < end; ++i) {
        const double to = i + 1 < n ? std::min(time[static_cast<std::size_t>(i + 1)], end) : end;
        const double v = series.value(static_cast<std::size_t>(i));
        if (!std::isnan(v)) {
            if (std::isnan(centre)) centre = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            const double dt = std::max(0.0, to - from);
            // With 10 held for 1 s and 20 for 3 s the centre is 10, sum is 30, sumSquares 300 and
            // weight 4. The mean is 10 + 7.5 = 17.5 and the variance 75 - 56.25 = 18.75.
            sum += (v - centre) * dt;
            sumSquares += (v - centre) * (v - centre) * dt;
            weight += dt;
        }
        from = std::max(from, to);
    }
    // The limits are still crossed when no value was found, so the result keeps its defaults
    // instead of the infinities.
    if (lo > hi) return out;
    out.min = lo;
    out.max = hi;
    out.seconds = weight;
    if (weight > 0.0) {
        const double m = sum / weight;
        out.mean = centre + m;
        // Rounding can take the variance of a nearly constant series just below zero, where sqrt
        // would give NaN.
        out.stddev = std::sqrt(std::max(0.0, sumSquares / weight - m * m));
    } else {  // held for no time: one value at the very end of the range
        out.mean = centre;
        out.stddev = 0.0;
    }
    return out;
}

// The difference keeps the order of the cursors, b minus a, while the range is sorted so that
// either cursor may come first. Cursors at the same time leave the range statistics at their
// defaults, because StatsOver needs a range longer than zero.
CursorPair AtCursors(const session::SeriesView& series, double a, double b) {
    CursorPair out;
    const double times[] = {a, b};
    const std::vector<double> values = SampleAt(series, times);
    out.a = values[0];
    out.b = values[1];
    out.difference = out.b - out.a;
    if (!std::isnan(a) && !std::isnan(b))
        out.range = StatsOver(series, std::min(a, b), std::max(a, b));
    return out;
}

// Returns an empty string when the boundaries are usable, otherwise a message about the first bad
// one. Equal neighbours are refused too: 800 after 800 does not ascend.
std::string CheckSectorBoundaries(std::span<const double> metres) {
    double last = 0.0;
    for (const double d : metres) {
        if (!std::isfinite(d) || d <= 0.0) {
            return "a sector boundary must be a distance above 0 m, not " + numberText(d);
        }
        if (d <= last) {
            return "the sector boundaries must ascend: " + numberText(d) + " after " +
                   numberText(last);
        }
        last = d;
    }
    return {};
}

// Returns the inner boundaries only, rounded to whole metres: 1000 m in 3 sectors gives 333 and
// 667. Fewer than two sectors, or a length that is not a positive finite number, gives none.
std::vector<double> EqualSectors(double lapDistance, int count) {
    std::vector<double> out;
    if (count < 2 || !(lapDistance > 0.0) || !std::isfinite(lapDistance)) return out;
    for (int k = 1; k < count; ++k) {
        const double d = std::round(lapDistance * k / count);
        // On a very short lap rounding can repeat a boundary. 2 m in 4 sectors rounds to 1, 1 and
        // 2, and the repeat is dropped, so there may be fewer sectors than asked for.
        if (d > 0.0 && (out.empty() || d > out.back())) out.push_back(d);
    }
    return out;
}

// Takes the differences between successive crossings, with the lap's start and end as the outer
// two. A lap from 100 to 160 s that crosses its boundaries at 118 and 141 s has sectors of 18, 23
// and 19 s. A boundary the lap did not reach makes the sectors on both sides of it NaN.
std::vector<double> SectorTimes(const DistanceTrace& lap, double start, double end,
                                std::span<const double> boundaries) {
    std::vector<double> crossings;
    crossings.reserve(boundaries.size() + 2);
    crossings.push_back(start);
    for (const double d : boundaries) crossings.push_back(lap.timeAt(d));
    // Without a trace the end is NaN as well, so the last sector cannot show a time when there is
    // no distance behind it.
    crossings.push_back(lap.time.empty() ? std::nan("") : end);
    std::vector<double> times(boundaries.size() + 1, std::nan(""));
    for (std::size_t k = 0; k < times.size(); ++k) {
        times[k] = crossings[k + 1] - crossings[k];  // NaN when either end is
    }
    return times;
}

// Picks the fastest time for each sector over all rows, with the lap and session it came from. The
// total is valid only if every sector has a time. On equal times the earlier row keeps the sector,
// because the comparison is strict.
TheoreticalBest BestSectors(std::span<const LapRow> rows) {
    TheoreticalBest best;
    std::size_t count = 0;
    for (const LapRow& row : rows) count = std::max(count, row.sectors.size());
    if (count == 0) return best;
    best.sectorTimes.assign(count, std::nan(""));
    best.laps.assign(count, 0);
    best.sessions.assign(count, 0);
    for (const LapRow& row : rows) {
        for (std::size_t k = 0; k < row.sectors.size(); ++k) {
            const double t = row.sectors[k];
            if (!std::isnan(t) && (std::isnan(best.sectorTimes[k]) || t < best.sectorTimes[k])) {
                best.sectorTimes[k] = t;
                best.laps[k] = row.number;
                best.sessions[k] = row.session;
            }
        }
    }
    best.valid = std::none_of(best.sectorTimes.begin(), best.sectorTimes.end(),
                              [](double t) { return std::isnan(t); });
    if (best.valid) {
        best.time = 0.0;
        for (const double t : best.sectorTimes) best.time += t;
    }
    return best;
}

// One row for each lap, in the order given, which LapTable needs to match rows with traces by
// index. Of several equally fast laps the first is the best.
std::vector<LapRow> LapRows(std::span<const session::Lap> laps) {
    std::vector<LapRow> rows;
    rows.reserve(laps.size());
    std::size_t best = 0;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (laps[i].duration < laps[best].duration) best = i;
    }
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const session::Lap& lap = laps[i];
        LapRow row;
        row.number = lap.number;
        row.start = lap.start;
        row.lapTime = lap.duration;
        row.toBest = lap.duration - laps[best].duration;
        row.best = i == best;
        rows.push_back(std::move(row));
    }
    return rows;
}

LapSectors SectorsOfLaps(std::span<const session::Lap> laps, std::span<const DistanceTrace> traces,
                         std::span<const double> boundaries, int equalSectors) {
    LapSectors out;
    std::vector<double> distances;
    for (std::size_t i = 0; i < laps.size() && i < traces.size(); ++i) {
        if (traces[i].source != DistanceSource::None) distances.push_back(traces[i].total());
    }
    out.anyDistance = !distances.empty();
    out.boundaries.assign(boundaries.begin(), boundaries.end());
    if (out.boundaries.empty() && equalSectors >= 2 && !distances.empty()) {
        // The median lap distance sets the equal sectors, so a single lap cut short or run long
        // does not shift them. For an even count this is the upper of the two middle values.
        // nth_element reorders the distances, which are not needed in lap order afterwards.
        const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
        std::nth_element(distances.begin(), middle, distances.end());
        out.boundaries = EqualSectors(*middle, equalSectors);
    }
    // No sectors were asked for, so times stays empty; LapTable checks its size before taking from
    // it.
    if (out.boundaries.empty() && equalSectors < 2) return out;
    out.times.reserve(laps.size());
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const session::Lap& lap = laps[i];
        out.times.push_back(
            i < traces.size()
                ? SectorTimes(traces[i], lap.start, lap.start + lap.duration, out.boundaries)
                : std::vector<double>(out.boundaries.size() + 1, std::nan("")));
    }
    return out;
}

// Rows, traces and sector times are parallel lists in the order of the session's laps, so
// reordering one of them here would give a lap another lap's values.
LapTableData LapTable(const session::Session& session, const LapTableOptions& options) {
    LapTableData table;
    table.rows = LapRows(session.laps());
    const session::SeriesView speed = session.series(live::Quantity::Speed);
    std::vector<DistanceTrace> traces;
    traces.reserve(table.rows.size());
    for (const LapRow& row : table.rows) traces.push_back(LapDistance(session, row.number));
    LapSectors sectors =
        SectorsOfLaps(session.laps(), traces, options.sectors, options.equalSectors);
    table.sectors = std::move(sectors.boundaries);
    // Still true when equal sectors were asked for but none could be placed, so that the reason
    // can be reported below.
    const bool withSectors = !table.sectors.empty() || options.equalSectors >= 2;
    for (const StatChannel& channel : options.stats) {
        table.stats.push_back(channel.name);
        table.statDecimals.push_back(channel.decimals);
    }
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        LapRow& row = table.rows[i];
        const DistanceTrace& trace = traces[i];
        const double end = row.start + row.lapTime;
        row.maxSpeed = StatsOver(speed, row.start, end).max;
        if (trace.source != DistanceSource::None) row.distance = trace.total();
        // Moved out, since each lap's times are needed once; sectors.times must not be read after
        // this loop.
        if (i < sectors.times.size()) row.sectors = std::move(sectors.times[i]);
        row.stats.reserve(options.stats.size());
        for (const StatChannel& channel : options.stats) {
            row.stats.push_back(StatsOver(channel.series, row.start, end));
        }
    }
    if (withSectors) {
        table.best = BestSectors(table.rows);
        if (!sectors.anyDistance && !table.rows.empty()) {
            table.sectorsUnavailable =
                "sectors need distance along the lap: the session has no GPS speed or position";
        }
    }
    return table;
}

LapTableData CombinedLapTable(std::span<const session::Session* const> sessions,
                              std::span<const std::string> names, const LapTableOptions& options) {
    LapTableData combined;
    LapTableOptions same = options;
    // The channels' series are fixed by the options and would be applied to every session's laps,
    // so the combined table has no channel statistics.
    same.stats.clear();
    std::vector<std::string> unavailable;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        LapTableData table = LapTable(*sessions[i], same);
        if (i == 0) {
            // The first session's boundaries time every other session's laps.
            same.sectors = table.sectors;
            // If the first session yields no boundaries, later ones must not work out their own:
            // sector times over different stretches could not be compared.
            if (same.sectors.empty()) same.equalSectors = 0;
            combined.sectors = table.sectors;
            combined.stats = table.stats;
            combined.statDecimals = table.statDecimals;
        }
        const std::string name = i < names.size() ? names[i] : "session " + std::to_string(i + 1);
        if (!table.sectorsUnavailable.empty()) unavailable.push_back(name);
        combined.sessions.push_back(name);
        for (LapRow& row : table.rows) {
            row.session = static_cast<int>(i);
            combined.rows.push_back(std::move(row));
        }
    }
    if (combined.rows.empty()) return combined;
    // LapTable marked a best lap within each session. Best and toBest are worked out again here
    // over all rows, so only one lap in the combined table is marked.
    std::size_t best = 0;
    for (std::size_t i = 1; i < combined.rows.size(); ++i) {
        if (combined.rows[i].lapTime < combined.rows[best].lapTime) best = i;
    }
    for (std::size_t i = 0; i < combined.rows.size(); ++i) {
        LapRow& row = combined.rows[i];
        row.best = i == best;
        row.toBest = row.lapTime - combined.rows[best].lapTime;
    }
    const bool withSectors = !options.sectors.empty() || options.equalSectors >= 2;
    if (withSectors) combined.best = BestSectors(combined.rows);
    if (!unavailable.empty()) {
        std::string list;
        for (const std::string& name : unavailable) list += (list.empty() ? "" : ", ") + name;
        combined.sectorsUnavailable =
            "sectors need distance along the lap: no GPS speed or position in " + list;
    }
    return combined;
}

// The header and the rows test the same column bits in the same order, and a new column must be
// added to both at the same place. The text is built whole and handed to the sink in one write.
session::ExportResult WriteLapTableCsv(const LapTableData& table, unsigned columns,
                                       session::TextSink& sink) {
    session::ExportResult result;
    const bool several = !table.sessions.empty();
    std::string out = several ? "Session,Lap" : "Lap";
    if ((columns & kStartColumn) != 0) out += ",Start [s]";
    if ((columns & kLapTimeColumn) != 0) out += ",Lap Time [s]";
    if ((columns & kDifferenceColumn) != 0) out += ",Difference [s]";
    if ((columns & kMaxSpeedColumn) != 0) {
        out += ",Maximum " + live::QuantityLabel(live::Quantity::Speed);
    }
    if ((columns & kDistanceColumn) != 0) {
        out += ",Distance [" + std::string(live::QuantityOf(live::Quantity::PositionX).unit) + "]";
    }
    if ((columns & kBestColumn) != 0) out += ",Best";
    // Two boundaries make three sectors, but no boundaries mean no sector columns rather than one
    // for the whole lap.
    const std::size_t sectors = table.sectors.empty() ? 0 : table.sectors.size() + 1;
    for (std::size_t k = 0; k < sectors; ++k) out += ",S" + std::to_string(k + 1) + " [s]";
    for (const std::string& name : table.stats) {
        for (const char* what : {" min", " mean", " max", " sd"}) {
            // The character after the space tells " sd" from the other three names, so only the
            // standard deviation depends on its column bit.
            if (what[1] == 's' && (columns & kStdDevColumn) == 0) continue;
            out += ',';
            out += session::CsvField(name + what);
        }
    }
    out += '\n';
    // Writes the comma even when there is no value, so that the later fields stay under their
    // headings.
    const auto optional = [&out](double value, int decimals) {
        out += ',';
        if (!std::isnan(value)) session::AppendFixed(out, value, decimals);
    };
    for (const LapRow& row : table.rows) {
        if (several) {
            const auto i = static_cast<std::size_t>(row.session);
            out += session::CsvField(i < table.sessions.size() ? table.sessions[i] : std::string());
            out += ',';
        }
        out += std::to_string(row.number);
        if ((columns & kStartColumn) != 0) optional(row.start, 3);
        if ((columns & kLapTimeColumn) != 0) optional(row.lapTime, 3);
        if ((columns & kDifferenceColumn) != 0) {
            out += ',';
            appendDifference(out, row.toBest);
        }
        if ((columns & kMaxSpeedColumn) != 0) optional(row.maxSpeed, 3);
        if ((columns & kDistanceColumn) != 0) optional(row.distance, 1);
        if ((columns & kBestColumn) != 0) out += row.best ? ",1" : ",0";
        for (std::size_t k = 0; k < sectors; ++k) {
            // A row with fewer sector times than the table has sectors is filled up with empty
            // fields.
            optional(k < row.sectors.size() ? row.sectors[k] : std::nan(""), 3);
        }
        for (std::size_t c = 0; c < table.stats.size(); ++c) {
            const RangeStats stats = c < row.stats.size() ? row.stats[c] : RangeStats{};
            const int decimals = table.statDecimals[c];
            optional(stats.min, decimals);
            optional(stats.mean, decimals);
            optional(stats.max, decimals);
            if ((columns & kStdDevColumn) != 0) optional(stats.stddev, decimals);
        }
        out += '\n';
    }
    if (!sink.write(out)) return writeFailed(sink, result);
    result.ok = true;
    result.rows = table.rows.size();
    return result;
}

// One line for each sector, then the theoretical best. Needs a table whose sector times number at
// most one more than its boundaries, as the From column reads the boundary before each sector.
session::ExportResult WriteBestSectorsCsv(const LapTableData& table, session::TextSink& sink) {
    session::ExportResult result;
    std::string out = "Sector,From [m],To [m],Best [s],Lap\n";
    const TheoreticalBest& best = table.best;
    for (std::size_t k = 0; k < best.sectorTimes.size(); ++k) {
        out += std::to_string(k + 1);
        out += ',';
        session::AppendFixed(out, k == 0 ? 0.0 : table.sectors[k - 1], 1);
        out += ',';
        // The last sector ends at the finish, which has no boundary, so its To field stays empty.
        if (k < table.sectors.size()) session::AppendFixed(out, table.sectors[k], 1);
        out += ',';
        if (!std::isnan(best.sectorTimes[k])) session::AppendFixed(out, best.sectorTimes[k], 3);
        out += ',';
        // Lap 0 is what BestSectors leaves for a sector without a time, so nothing is written for
        // it.
        if (best.laps[k] > 0) out += std::to_string(best.laps[k]);
        out += '\n';
    }
    out += "Theoretical Best,,,";
    // The sum is written only when every sector has a time; otherwise the line keeps its commas
    // and an empty field.
    if (best.valid) session::AppendFixed(out, best.time, 3);
    out += ",\n";
    if (!sink.write(out)) return writeFailed(sink, result);
    result.ok = true;
    // The count includes the theoretical best line but not the header.
    result.rows = best.sectorTimes.size() + 1;
    return result;
}

}  // namespace engineering
