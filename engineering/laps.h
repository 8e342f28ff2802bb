// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Laps for the race engineer: distance along a lap (the one owner of it), laps laid over each
// other against distance with the running time difference between them, sector times and the
// theoretical best, statistics of channels over a lap or a range, and the lap table. Lap edges
// and lap times are the session's (session/laps.h).
//
// Distance comes from the GPS speed integrated over time (trapezoids between samples, the
// speed held flat before the first and after the last sample of the session): the receiver's
// speed is measured from the carrier's Doppler shift and does not carry the metre-scale jitter
// of its positions, which adds length to a path summed from fixes. Across a dropout the speed
// is interpolated linearly between the samples either side. Only a session without a speed
// sample in the lap falls back on the path through the fixes (Position X and Y).

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "session/export.h"
#include "session/session.h"

namespace engineering {

enum class DistanceSource {
    Speed,     // GPS speed integrated over time
    Position,  // the path through the fixes, no speed sample in the range
    None,      // neither: no distance
};

// Distance travelled from `start` (0 m), as a non-decreasing function of time.
struct DistanceTrace {
    std::vector<double> time;      // seconds, session time, ascending; first is the start
    std::vector<double> distance;  // metres from the start
    DistanceSource source = DistanceSource::None;

    [[nodiscard]] double total() const { return distance.empty() ? 0.0 : distance.back(); }
    // Distance at a session time (linear between points, held beyond the ends); NaN when empty.
    [[nodiscard]] double distanceAt(double seconds) const;
    // The first session time at which `metres` is reached (linear between points); NaN beyond
    // the total or when empty.
    [[nodiscard]] double timeAt(double metres) const;
};

// The inputs: speed in m/s, positions in metres (NaN before the first fix); each series'
// times ascending. `end` is limited to the last sample of either series (a lap cut by the end
// of the recording ends with it).
struct DistanceInput {
    session::SeriesView speed;
    session::SeriesView x;
    session::SeriesView y;
};
[[nodiscard]] DistanceTrace DistanceAlong(const DistanceInput& input, double start, double end);
// Lap n of a session (session::LapRange; the lap after the last edge runs to the last message).
[[nodiscard]] DistanceTrace LapDistance(const session::Session& session, int lap);

// Two laps against distance on a common grid from 0 with `step` metres, up to the longer lap's
// distance. Lap times are seconds from each lap's own start; NaN past a lap's end.
struct LapOverlay {
    std::vector<double> distance;  // metres: 0, step, 2 step, ...
    std::vector<double> timeA;     // lap time of lap A at each distance
    std::vector<double> timeB;
    std::vector<double> delta;  // timeB - timeA: > 0 where B is behind A; NaN past either end
    std::vector<double> sessionTimeA;  // session times, for sampling channels (SampleAt)
    std::vector<double> sessionTimeB;
};
// `step` > 0 (else 1 m); at most 1,000,000 grid points (the step grows to fit).
[[nodiscard]] LapOverlay OverlayLaps(const DistanceTrace& a, const DistanceTrace& b,
                                     double step = 1.0);

// Any number of laps (of any sessions: each trace in its own session's time) on a common grid,
// against distance along the lap (metres from 0, `step` apart, up to the longest lap) or against
// lap time (seconds from 0, `step` apart, up to the longest lap). For each lap: the session time
// at each grid point (NaN past its end), and the time difference to the reference lap at the
// same distance (its lap time there minus the reference's; by time, at the distance the reference
// has covered at that lap time), > 0 where the lap is behind. At most 1,000,000 grid points.
enum class OverlayAxis { Distance, Time };
struct LapSetOverlay {
    OverlayAxis axis = OverlayAxis::Distance;
    std::vector<double> grid;
    std::vector<std::vector<double>> sessionTime;  // per lap
    std::vector<std::vector<double>> delta;        // per lap; 0 for the reference
};
[[nodiscard]] LapSetOverlay OverlayLapSet(std::span<const DistanceTrace> laps,
                                          std::size_t reference, OverlayAxis axis, double step);

// A series' value at each time: the latest sample at or before it, as the plots and the wide
// table hold; NaN before the first sample and for a NaN time.
[[nodiscard]] std::vector<double> SampleAt(const session::SeriesView& series,
                                           std::span<const double> times);
[[nodiscard]] std::vector<double> SampleAt(const columns::TimeColumn& time,
                                           std::span<const double> values,
                                           std::span<const double> times);

// ---- Statistics over a time range

// A channel's statistics over session times [start, end): the value the channel holds (its
// latest sample at or before a time, as the plots and the wide table hold it) weighted by how
// long it holds it. min and max are over the values held in the range (the one held at its start
// included); mean and standard deviation are over time, not over samples. A NaN sample holds no
// value until the next. All NaN when the channel holds no value in the range.
struct RangeStats {
    double min = std::nan("");
    double max = std::nan("");
    double mean = std::nan("");
    double stddev = std::nan("");
    double seconds = 0.0;  // how long the channel held a value in the range
};
[[nodiscard]] RangeStats StatsOver(const session::SeriesView& series, double start, double end);

// A channel between two cursors: its value at each (the latest sample at or before it, NaN when
// it holds none), the difference b - a, and its statistics over the range between them
// (StatsOver from the earlier to the later cursor, whichever of the two that is).
struct CursorPair {
    double a = std::nan("");
    double b = std::nan("");
    double difference = std::nan("");
    RangeStats range;
};
[[nodiscard]] CursorPair AtCursors(const session::SeriesView& series, double a, double b);

// A channel of the lap table's statistics: its name as a column names it ("Speed [m/s]"), its
// samples (float or double values, session::SeriesView), the decimals its cells are written with.
struct StatChannel {
    std::string name;
    session::SeriesView series;
    int decimals = 3;
};

// ---- Sectors

// Sector boundaries are distances along the lap from the beacon, in metres, strictly ascending
// and above 0: n boundaries make n + 1 sectors, the last one ending at the next beacon. The
// empty list is one sector, the whole lap.
// Why a list cannot be boundaries ("the sector boundaries must ascend: 800 after 1200"); empty
// when it can.
[[nodiscard]] std::string CheckSectorBoundaries(std::span<const double> metres);
// `count` equal sectors of a lap of `lapDistance` metres (boundaries rounded to the metre);
// none for count < 2 or a distance that is not above 0.
[[nodiscard]] std::vector<double> EqualSectors(double lapDistance, int count);

// The sector times of a lap from its distance trace (LapDistance): each boundary is crossed at
// the session time the trace first reaches it (linear between the trace's points), the first
// sector starting at `start` and the last ending at `end`, so that the times add up to
// end - start. A sector whose boundaries the trace does not reach (a lap shorter than a
// boundary, a lap without distance) is NaN.
[[nodiscard]] std::vector<double> SectorTimes(const DistanceTrace& lap, double start, double end,
                                              std::span<const double> boundaries);

// The sectors laps are timed in when none are given: this many equal sectors.
inline constexpr int kDefaultSectorCount = 3;

// The sectors of a set of laps: the boundaries given, or with none `equalSectors` equal sectors
// (EqualSectors) of the median distance of the laps that have one; and each lap's sector times
// (SectorTimes, the lap from its start to start + duration), `traces[i]` being the distance of
// `laps[i]`. No sectors (no times) when none are given and equalSectors < 2.
struct LapSectors {
    std::vector<double> boundaries;
    std::vector<std::vector<double>> times;  // per lap: boundaries.size() + 1 times, or none
    bool anyDistance = false;                // some lap has a distance
};
[[nodiscard]] LapSectors SectorsOfLaps(std::span<const session::Lap> laps,
                                       std::span<const DistanceTrace> traces,
                                       std::span<const double> boundaries, int equalSectors);

// ---- The lap table

struct LapTableOptions {
    std::vector<double> sectors;  // boundaries (CheckSectorBoundaries); none: no sector column
    // With no boundaries given: this many equal sectors (EqualSectors) of the median distance of
    // the laps; below 2: none.
    int equalSectors = 0;
    std::vector<StatChannel> stats;  // statistics columns, in this order
};

struct LapRow {
    int number = 0;
    int session = 0;                 // the session's index in a table of several (CombineLapTables)
    double start = 0.0;              // seconds
    double lapTime = 0.0;            // seconds
    double toBest = 0.0;             // lapTime - the best lap time, seconds (0 for the best)
    double maxSpeed = std::nan("");  // m/s, NaN when no speed came
    double distance = std::nan("");  // metres along the lap (LapDistance); NaN without GPS
    bool best = false;               // the shortest lap time (the first of equal ones)
    std::vector<double> sectors;     // seconds, one per sector when sectors were asked for
    std::vector<RangeStats> stats;   // one per LapTableOptions::stats
};

// The sum of the best time of each sector over the laps, and the laps they come from.
struct TheoreticalBest {
    bool valid = false;  // every sector has a time in some lap
    double time = std::nan("");
    std::vector<double> sectorTimes;  // the best of each sector; NaN when no lap has one
    std::vector<int> laps;            // the lap of each best sector (the first of equal); 0: none
    std::vector<int> sessions;        // the LapRow::session of each best sector's lap
};
[[nodiscard]] TheoreticalBest BestSectors(std::span<const LapRow> rows);

struct LapTableData {
    std::vector<LapRow> rows;
    std::vector<double> sectors;     // the boundaries the sector times are for
    std::vector<std::string> stats;  // the statistics' channel names
    std::vector<int> statDecimals;
    TheoreticalBest best;  // of the sectors; invalid without
    // Why the sectors could not be timed ("sectors need distance along the lap: the session has
    // no GPS speed or position"); empty when they could or none were asked for.
    std::string sectorsUnavailable;
    // The sessions' names when the rows are of several (LapRow::session indexes this); empty
    // for the table of one session.
    std::vector<std::string> sessions;
};

// The one lap table of a session: its complete laps (session::Session::laps(): edges and
// times are the session's) with their distance (LapDistance), maximum GPS speed, and the
// sectors and statistics asked for.
[[nodiscard]] LapTableData LapTable(const session::Session& session,
                                    const LapTableOptions& options = {});
// The lap tables of several sessions as one, in the order given: every session's laps timed
// over the same sector boundaries (those of the first session's table, asked for or equal
// sectors of its laps), the difference to the best, the best lap and the theoretical best
// over all the laps. `names` name the sessions (one each). A session without distance leaves
// its sectors empty; `sectorsUnavailable` then names it. `options.stats` are not taken: their
// series are one session's.
[[nodiscard]] LapTableData CombinedLapTable(std::span<const session::Session* const> sessions,
                                            std::span<const std::string> names,
                                            const LapTableOptions& options = {});
// The rows of laps without a session behind them: lap time, difference and best only.
[[nodiscard]] std::vector<LapRow> LapRows(std::span<const session::Lap> laps);

// The columns of the lap table written, in this order after "Lap": a program picks its own.
enum LapColumn : unsigned {
    kStartColumn = 1U << 0,       // "Start [s]", 3 decimals
    kLapTimeColumn = 1U << 1,     // "Lap Time [s]", 3 decimals
    kDifferenceColumn = 1U << 2,  // "Difference [s]", signed ("+1.250", "0.000" for the best)
    kMaxSpeedColumn = 1U << 3,    // "Maximum Speed [m/s]", 3 decimals, empty when none
    kDistanceColumn = 1U << 4,    // "Distance [m]", 1 decimal, empty without GPS
    kBestColumn = 1U << 5,        // "Best": "1" or "0"
    // "<name> sd" after each statistics channel's max: its standard deviation over time.
    kStdDevColumn = 1U << 6,
};
// ketra2-decode --laps: "Lap,Start [s],Lap Time [s],Maximum Speed [m/s],Distance [m]".
inline constexpr unsigned kDecodeLapColumns =
    kStartColumn | kLapTimeColumn | kMaxSpeedColumn | kDistanceColumn;
// The viewer's lap table: "Lap,Lap Time [s],Difference [s],Maximum Speed [m/s],Best".
inline constexpr unsigned kViewerLapColumns =
    kLapTimeColumn | kDifferenceColumn | kMaxSpeedColumn | kBestColumn;

// The lap table as CSV: "Session" first when the table is of several sessions, "Lap", the
// chosen columns, then "S1 [s]", "S2 [s]", ... (3 decimals,
// empty when a sector has no time) when the table has sectors, then "<name> min",
// "<name> mean", "<name> max" per statistics channel (the channel's decimals, empty when it held
// no value).
[[nodiscard]] session::ExportResult WriteLapTableCsv(const LapTableData& table, unsigned columns,
                                                     session::TextSink& sink);
// The theoretical best as CSV: "Sector,From [m],To [m],Best [s],Lap", one row per sector (the
// last sector's "To" empty: the beacon), then "Theoretical Best,,,<sum>," (empty when a sector
// has no time in any lap).
[[nodiscard]] session::ExportResult WriteBestSectorsCsv(const LapTableData& table,
                                                        session::TextSink& sink);

}  // namespace engineering
