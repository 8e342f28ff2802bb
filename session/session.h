// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recorded session, decoded: for every quantity the monitor shows, its values with their
// session times (seconds from the first message), the laps from the lap beacon and the stream's
// statistics. Plots, maps, lap tables and exports all read this one model.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "live/messagetypes.h"
#include "live/scanner.h"
#include "session/capture.h"
#include "session/laps.h"
#include "session/plausibility.h"
#include "session/routes.h"
#include "session/timebase.h"

namespace session {

// Metres east (x) and north (y) of the origin on a sphere of radius 6379137 m, with the cosine
// of the current latitude (not the origin's), pi taken as 3.141592654: the monitor's own
// projection, so that Position X and Y read the same everywhere.
void GpsCoord_FractDegree(double Latitude, double Longitude, double LatitudeOrigin,
                          double LongitudeOrigin, double& x, double& y);

// One quantity's samples. Values are 32-bit floats, as the monitor holds them, but for
// Longitude and Latitude, which keep the 64-bit values received (a float would lose
// decimetres). Position X and Y are NaN until the first fix (a position other than 0, 0).
struct SeriesView {
    std::span<const double> time;     // seconds from the first message, never decreasing
    std::span<const float> values;    // empty when `precise` holds the values
    std::span<const double> precise;  // Longitude, Latitude

    [[nodiscard]] std::size_t size() const { return time.size(); }
    [[nodiscard]] bool empty() const { return time.empty(); }
    [[nodiscard]] double value(std::size_t i) const {
        return precise.empty() ? static_cast<double>(values[i]) : precise[i];
    }
    // Index of the last sample at or before `seconds`; -1 when there is none.
    [[nodiscard]] std::ptrdiff_t indexAt(double seconds) const;
};

struct StreamStats {
    std::array<std::uint64_t, kTypeCodes> messages{};  // by type code
    std::uint64_t totalMessages = 0;
    std::uint64_t streamBytes = 0;   // bytes of the stream (records' contents, or the raw file)
    std::uint64_t bytesSkipped = 0;  // in no message: damaged, noise or cut
    std::uint64_t records = 0;       // capture records read
    // Samples found implausible, by type code and by Rejection (index 0 unused).
    std::array<std::array<std::uint64_t, kRejectionKinds>, kTypeCodes> rejected{};
    std::uint64_t totalRejected = 0;
};

// A message the plausibility rules rejected: kept, marked, out of the series.
struct RejectedSample {
    double time = 0.0;  // seconds, on the session's time base
    int typeCode = 0;
    Rejection why = Rejection::None;
    std::array<double, live::kMaxValues> values{};  // as decoded
};

// Bytes in no message (damaged, noise, cut): `bytes` of them just before `time` (seconds on
// the session's time base; those after the last message at its time).
struct SkippedBytes {
    double time = 0.0;
    std::uint64_t bytes = 0;
};

class Session {
  public:
    [[nodiscard]] SeriesView series(live::Quantity quantity) const;
    // Lap edges and times (session/laps.h): every rising edge of the lap beacon in seconds on the
    // session's time base, lap n starting at lapStarts()[n - 1]; the complete laps between them.
    [[nodiscard]] std::span<const double> lapStarts() const { return m_lapStarts; }
    [[nodiscard]] std::span<const Lap> laps() const { return m_laps; }
    // Lap number at a time: 0 before the first edge (the out lap), n from the n-th edge on.
    [[nodiscard]] int lapAt(double seconds) const;
    // Time of the last message (0 with none); the first is at 0.
    [[nodiscard]] double duration() const { return m_duration; }
    [[nodiscard]] bool empty() const { return m_stats.totalMessages == 0; }
    [[nodiscard]] const StreamStats& stats() const { return m_stats; }
    // Every sample the plausibility rules rejected, in time order. Unless implausibleKept(),
    // series(), laps and positions hold the accepted samples only.
    [[nodiscard]] std::span<const RejectedSample> rejected() const { return m_rejected; }
    [[nodiscard]] bool implausibleKept() const { return m_implausibleKept; }
    // Where the stream's bytes in no message were, in time order (StreamStats::bytesSkipped
    // in all).
    [[nodiscard]] std::span<const SkippedBytes> skipped() const { return m_skipped; }
    [[nodiscard]] const CaptureInfo& source() const { return m_source; }
    [[nodiscard]] TimeSource timeSource() const { return m_timeSource; }
    // Stretches without data cut to kMaxStretchSeconds by the time base, and the seconds cut.
    [[nodiscard]] std::uint64_t stretchesCut() const { return m_stretchesCut; }
    [[nodiscard]] double secondsCut() const { return m_secondsCut; }
    // The first fix, the origin of Position X and Y; false when none came.
    [[nodiscard]] bool hasOrigin() const { return m_hasOrigin; }
    [[nodiscard]] double originLatitude() const { return m_originLatitude; }
    [[nodiscard]] double originLongitude() const { return m_originLongitude; }
    // Bytes the decoded values take (times and values), and bytes reserved for them.
    [[nodiscard]] std::size_t valueBytes() const;
    [[nodiscard]] std::size_t reservedBytes() const;

  private:
    friend class SessionBuilder;

    std::array<std::vector<double>, kTypeCodes> m_times;  // by type code; shared by its values
    std::array<std::vector<float>, live::kQuantityCount> m_values;
    std::vector<double> m_longitude;
    std::vector<double> m_latitude;
    std::vector<double> m_lapStarts;
    std::vector<Lap> m_laps;
    std::vector<RejectedSample> m_rejected;
    std::vector<SkippedBytes> m_skipped;  // stream offsets until finish() times them
    bool m_implausibleKept = false;
    double m_duration = 0.0;
    StreamStats m_stats;
    CaptureInfo m_source;
    TimeSource m_timeSource = TimeSource::LineSpeed;
    std::uint64_t m_stretchesCut = 0;
    double m_secondsCut = 0.0;
    bool m_hasOrigin = false;
    double m_originLatitude = 0.0;
    double m_originLongitude = 0.0;
};

// Decodes a capture or a raw file fed in pieces of any size, in one pass over the stream
// scanner; nothing is allocated per message once the arrays are reserved.
class SessionBuilder {
  public:
    // `expectedBytes`: the file's size when known (0: unknown). After the first MiB the arrays
    // are reserved for the whole file from the mix of messages seen so far.
    explicit SessionBuilder(std::uint64_t expectedBytes = 0);
    // Rejected samples stay in the series, laps and time base as well (they are listed and
    // counted all the same): the decode as it was before the plausibility rules.
    void keepImplausible(bool keep) { m_keepImplausible = keep; }
    // Whether the rules run at all (they do unless told); off, nothing is judged nor counted.
    void checkPlausibility(bool check) { m_checkPlausibility = check; }

    void feed(ByteSpan fileBytes);
    // The stream's bytes as a capture's records hold them (`micros` the read time, -1 none),
    // for a reader that parses the file itself; not to be mixed with feed().
    void feedStream(std::int64_t micros, ByteSpan bytes) { onRecord(micros, bytes); }
    // End of input: times, laps and statistics. `bitsPerSecond` is the line speed of a raw file
    // for the nominal time base (a capture's header names its own; 0: 115200).
    Session finish(std::uint32_t bitsPerSecond = 0);
    // Polled by finish() between its steps, and between the types of its longest step (set from
    // another thread): once set, finish() stops and gives an empty session, and cancelled() says
    // so. A long session spends about a third of its load in finish().
    void setCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    [[nodiscard]] bool cancelled() const { return m_cancelled; }
    // Called by finish() with the share of its work done, 0 to 1 (rising, ending at 1 when the
    // session is complete), after each step and between the types of its longest steps.
    void setFinishProgress(std::function<void(double)> progress) {
        m_finishProgress = std::move(progress);
    }

    [[nodiscard]] const CaptureParser& parser() const { return m_parser; }
    [[nodiscard]] std::uint64_t fileBytes() const { return m_fileBytes; }
    [[nodiscard]] std::uint64_t streamBytes() const { return m_streamBytes; }
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_scanner.skippedBytes(); }

  private:
    // Where a type's values go, looked up once per type code: its time array, and for each
    // routed value the quantity's array and the value's index in the message.
    struct Sink {
        bool storesTimes = false;
        bool gps = false;
        std::uint8_t count = 0;
        std::array<std::uint8_t, live::kMaxValues> quantity{};
        std::array<std::uint8_t, live::kMaxValues> value{};
    };

    void onRecord(std::int64_t micros, ByteSpan bytes);
    void onMessage(const live::fast::MessageView& message, std::uint64_t offset);
    // finish() up to the session complete; false when cancelled on the way.
    bool finishSteps(std::uint32_t bitsPerSecond);
    bool stopRequested();
    void finishProgress(double share) const {
        if (m_finishProgress) m_finishProgress(share);
    }
    void reserveForRest();
    // Marks the on/off states, whose edges the time base and the laps need first.
    void markStates();
    // The lap beacon's rising edges, seconds (session/edgetiming.h), once the times are.
    [[nodiscard]] std::vector<double> lapStarts() const;
    // Marks the other samples (times in seconds by then) and takes the rejected out.
    void markValues();
    void takeOutRejected();
    void placePositions();

    Session m_session;
    std::array<Sink, kTypeCodes> m_sinks;
    CaptureParser m_parser;
    live::StreamScanner m_scanner;
    std::uint64_t m_expectedBytes;
    std::uint64_t m_fileBytes = 0;
    std::uint64_t m_streamBytes = 0;
    bool m_reserved = false;
    std::uint64_t m_firstOffset = 0;
    std::uint64_t m_lastOffset = 0;
    std::uint64_t m_skippedSeen = 0;  // the scanner's skipped bytes at the last message
    bool m_keepImplausible = false;
    bool m_checkPlausibility = true;
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_cancelled = false;
    std::function<void(double)> m_finishProgress;
    std::array<std::vector<Rejection>, kTypeCodes> m_marks;  // per sample of each type code
    TimeCollector m_time;  // read anchors; the edges come from the accepted states
};

struct LoadOptions {
    std::uint32_t bitsPerSecond = 0;  // line speed of a raw file (0: 115200)
    bool keepImplausible = false;     // see SessionBuilder::keepImplausible
    bool checkPlausibility = true;    // see SessionBuilder::checkPlausibility
    // Share of the file read, 0 to 1, about every MiB; only when the size is known.
    std::function<void(double)> progress;
    // Share of the work after the last read done, 0 to 1 (SessionBuilder::setFinishProgress).
    std::function<void(double)> finishProgress;
    const std::atomic<bool>* cancel = nullptr;  // set from another thread to stop the load
    // Set (from another thread or a signal handler) to end the input where it is: the session
    // holds what was read until then, as at the end of the file.
    const std::atomic<bool>* endInput = nullptr;
    // Above 0: once a MiB is read, stop as soon as more than this share of the bytes read is in
    // no message (the input is no stream of the unit: /dev/zero, a picture), with an error.
    double foreignShare = 0.0;
    // Above 0: a FIFO or device that gives nothing for this long (no writer, a silent writer)
    // ends the load with an error.
    double idleSeconds = 0.0;
};

struct LoadResult {
    bool ok = false;         // the session holds what the file holds
    bool cancelled = false;  // stopped on request: the session is empty
    bool ended = false;      // the input was ended by LoadOptions::endInput
    bool readError = false;  // reading failed part-way (an I/O error), not at the start
    bool ioError = false;    // the input could not be opened or read (not its content)
    bool foreign = false;    // stopped by LoadOptions::foreignShare
    std::string error;       // why nothing could be read: "x.k2cap: damaged capture header ..."
    std::string warning;     // read, but not completely: a torn tail, a damaged record
    ReadStatus status = ReadStatus::Ok;
};

// The rejected samples per type and reason, a line each, then the total:
//   "  10  GPS position          3 rejected: GPS jump 2, out of range 1"
//   "5 samples rejected as implausible"
[[nodiscard]] std::string RejectionReport(const StreamStats& stats);

// Loads a whole file, or standard input for "-". `name` is how messages name the input.
[[nodiscard]] LoadResult LoadSession(std::FILE* file, const std::string& name,
                                     std::uint64_t sizeHint, const LoadOptions& options,
                                     Session& out);
// A file, a FIFO or a device, or standard input for "-", named by its path in messages; opening
// and reading it see LoadOptions::cancel and endInput also while it gives nothing.
[[nodiscard]] LoadResult LoadSessionFile(const std::string& path, const LoadOptions& options,
                                         Session& out);
class Input;
// The same from an input already open.
[[nodiscard]] LoadResult LoadSessionInput(Input& input, const LoadOptions& options, Session& out);

}  // namespace session
