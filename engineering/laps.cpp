// SPDX-License-Identifier: GPL-3.0-or-later
#include "engineering/laps.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "session/export.h"

namespace engineering {

namespace {

constexpr std::size_t kMaxGridPoints = 1'000'000;
constexpr double kMaxStep = 0.1;       // seconds between the points of a speed trace
constexpr double kMaxPieces = 1000.0;  // points added across one gap at most

// Linear between the samples either side, held flat beyond the ends; NaN samples left out.
class Interpolated {
  public:
    explicit Interpolated(const session::SeriesView& series) {
        for (std::size_t i = 0; i < series.size(); ++i) {
            const double v = series.value(i);
            if (std::isnan(v)) continue;
            m_time.push_back(series.time[i]);
            m_value.push_back(v);
        }
    }
    [[nodiscard]] bool empty() const { return m_time.empty(); }
    [[nodiscard]] std::span<const double> time() const { return m_time; }
    [[nodiscard]] double value(std::size_t i) const { return m_value[i]; }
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

bool anyWithin(std::span<const double> time, double start, double end) {
    const auto first = std::lower_bound(time.begin(), time.end(), start);
    return first != time.end() && *first <= end;
}

DistanceTrace fromSpeed(const Interpolated& speed, double start, double end) {
    DistanceTrace trace;
    trace.source = DistanceSource::Speed;
    const auto time = speed.time();
    end = std::min(end, time.back());
    trace.time.push_back(start);
    trace.distance.push_back(0.0);
    double lastT = start;
    double lastV = std::max(0.0, speed.at(start));
    // A longer step (a dropout) is cut into pieces, so that the distance between the trace's
    // points follows the interpolated speed.
    const auto add = [&](double t, double v) {
        v = std::max(0.0, v);
        const double pieces = std::min(kMaxPieces, std::ceil((t - lastT) / kMaxStep));
        const double t0 = lastT;
        const double v0 = lastV;
        for (double k = 1.0; k <= pieces; ++k) {
            const double tk = k == pieces ? t : t0 + (t - t0) * k / pieces;
            const double vk = k == pieces ? v : v0 + (v - v0) * k / pieces;
            trace.distance.push_back(trace.distance.back() + 0.5 * (lastV + vk) * (tk - lastT));
            trace.time.push_back(tk);
            lastT = tk;
            lastV = vk;
        }
    };
    auto i =
        static_cast<std::size_t>(std::upper_bound(time.begin(), time.end(), start) - time.begin());
    for (; i < time.size() && time[i] < end; ++i) add(time[i], speed.value(i));
    if (end > lastT) add(end, speed.at(end));
    return trace;
}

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
    if (seconds > 0.0 && std::round(seconds * 1000.0) != 0.0) out += '+';
    session::AppendFixed(out, seconds, 3);
}

}  // namespace

double DistanceTrace::distanceAt(double seconds) const {
    if (time.empty() || std::isnan(seconds)) return std::nan("");
    const auto after = std::upper_bound(time.begin(), time.end(), seconds);
    if (after == time.begin()) return distance.front();
    if (after == time.end()) return distance.back();
    const auto i = static_cast<std::size_t>(after - time.begin());
    const double t0 = time[i - 1];
    const double t1 = time[i];
    return distance[i - 1] + (distance[i] - distance[i - 1]) * (seconds - t0) / (t1 - t0);
}

double DistanceTrace::timeAt(double metres) const {
    if (time.empty() || std::isnan(metres) || metres > total() || metres < 0.0) {
        return std::nan("");
    }
    const auto reached = std::lower_bound(distance.begin(), distance.end(), metres);
    const auto i = static_cast<std::size_t>(reached - distance.begin());
    if (i == 0) return time.front();
    const double d0 = distance[i - 1];
    const double d1 = distance[i];
    return time[i - 1] + (time[i] - time[i - 1]) * (metres - d0) / (d1 - d0);
}

DistanceTrace DistanceAlong(const DistanceInput& input, double start, double end) {
    if (!(end >= start)) return {};
    const Interpolated speed(input.speed);
    if (!speed.empty() && anyWithin(speed.time(), start, end)) return fromSpeed(speed, start, end);
    const Interpolated x(input.x);
    const Interpolated y(input.y);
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

LapOverlay OverlayLaps(const DistanceTrace& a, const DistanceTrace& b, double step) {
    LapOverlay out;
    if (!(step > 0.0) || !std::isfinite(step)) step = 1.0;
    const double longest = std::max(a.total(), b.total());
    if (a.time.empty() && b.time.empty()) return out;
    double points = std::floor(longest / step) + 1.0;
    if (points > static_cast<double>(kMaxGridPoints)) {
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
        out.delta[i] = out.timeB[i] - out.timeA[i];
    }
    return out;
}

std::vector<double> SampleAt(std::span<const double> time, std::span<const double> values,
                             std::span<const double> times) {
    std::vector<double> out(times.size(), std::nan(""));
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (std::isnan(times[i])) continue;
        const auto after = std::upper_bound(time.begin(), time.end(), times[i]);
        if (after == time.begin()) continue;
        out[i] = values[static_cast<std::size_t>(after - time.begin()) - 1];
    }
    return out;
}

std::vector<double> SampleAt(const session::SeriesView& series, std::span<const double> times) {
    std::vector<double> out(times.size(), std::nan(""));
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (std::isnan(times[i])) continue;
        const auto after = std::upper_bound(series.time.begin(), series.time.end(), times[i]);
        if (after == series.time.begin()) continue;
        out[i] = series.value(static_cast<std::size_t>(after - series.time.begin()) - 1);
    }
    return out;
}

std::vector<LapRow> LapTable(std::span<const session::Lap> laps) {
    std::vector<LapRow> rows;
    rows.reserve(laps.size());
    std::size_t best = 0;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (laps[i].duration < laps[best].duration) best = i;
    }
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const session::Lap& lap = laps[i];
        rows.push_back({lap.number, lap.start, lap.duration, lap.duration - laps[best].duration,
                        lap.maxSpeed, i == best});
    }
    return rows;
}

session::ExportResult WriteLapTableCsv(std::span<const LapRow> rows, session::TextSink& sink) {
    session::ExportResult result;
    std::string out = "Lap,Lap Time [s],Difference [s],Maximum " +
                      live::QuantityLabel(live::Quantity::Speed) + ",Best\n";
    for (const LapRow& row : rows) {
        out += std::to_string(row.number);
        out += ',';
        session::AppendFixed(out, row.lapTime, 3);
        out += ',';
        appendDifference(out, row.toBest);
        out += ',';
        if (!std::isnan(row.maxSpeed)) session::AppendFixed(out, row.maxSpeed, 3);
        out += row.best ? ",1\n" : ",0\n";
    }
    if (!sink.write(out)) {
        const std::string reason = sink.errorText();
        result.error = "cannot write the table" + (reason.empty() ? "" : ": " + reason);
        return result;
    }
    result.ok = true;
    result.rows = rows.size();
    return result;
}

}  // namespace engineering
