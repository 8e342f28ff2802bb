// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/indexer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engineering/laps.h"
#include "live/scanner.h"
#include "session/capture.h"
#include "session/timebase.h"
#include "sessionlibrary/contenthash.h"

namespace sessionlibrary {

namespace {

// Reads one recorded file in pieces of 1 MiB and boils it down to a FileSummary. Each piece goes
// to the content hash and to the capture parser, which hands the stream bytes on to StreamPass.
// While scanning, StreamPass notes only stream offsets and values; its finish() turns the offsets
// into seconds, because the clock can be built only once the pulses and read times are all in.
// record() must therefore be called in stream order, and finish() once after it. When channels are
// given, the file is loaded a second time, as a session, to find the alarm crossings.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

// Lets the unique_ptr in IndexFile() close the file on every return; it does not call the deleter
// for a null pointer.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The stream's counts, clock and beacon, message by message; only the time pulse, the lap
// beacon and the GPS position are decoded.
class StreamPass {
  public:
    void record(std::int64_t micros, live::ByteSpan bytes) {
        m_scanner.feedViews(bytes, [this](const live::fast::MessageView& m, std::uint64_t offset) {
            onMessage(m, offset);
        });
        m_streamBytes += bytes.size();
        // A record with a negative time is scanned and counted like any other, but gives no
        // anchor.
        if (micros < 0 || bytes.empty()) return;
        const double seconds = static_cast<double>(micros) * 1e-6;
        if (m_readAnchors.empty() ||
            seconds - m_readAnchors.back().seconds >= session::kReadAnchorSpacing) {
            // The read time belongs to the record's last byte, and the count already includes this
            // record: a first record of 100 bytes is anchored at offset 99. The test for empty
            // bytes above keeps the subtraction from going below zero.
            m_readAnchors.push_back({m_streamBytes - 1, seconds});
        }
    }

    void finish(std::uint32_t bitsPerSecond, FileSummary& out) {
        // Goes through the same onMessage(), and has to come before the counts and edges are used
        // below.
        m_scanner.finishViews([this](const live::fast::MessageView& m, std::uint64_t offset) {
            onMessage(m, offset);
        });
        const std::uint32_t bits =
            bitsPerSecond > 0 ? bitsPerSecond : session::kDefaultBitsPerSecond;
        const session::TimeBase timeBase = session::MakeTimeBase(m_pulseEdges, m_readAnchors, bits);
        out.timeSource = timeBase.source();
        out.messages = m_scanner.messageCount();
        out.skippedBytes = m_scanner.skippedBytes();
        out.streamBytes = m_streamBytes;
        out.counts = m_counts;
        // Without a message there is no first offset to count from, so duration, laps, sectors and
        // beacon are left as they are.
        if (out.messages == 0) return;
        // Times in the summary count from the first message: with it at 2.5 s on the time base and
        // the last at 62.5 s, the duration is 60 s, and a beacon at 12.5 s starts a lap at 10 s.
        const double first = timeBase.seconds(m_firstOffset);
        out.duration = timeBase.seconds(m_lastOffset) - first;
        std::vector<double> edges;
        edges.reserve(m_beaconEdges.size());
        for (const std::uint64_t edge : m_beaconEdges)
            edges.push_back(timeBase.seconds(edge) - first);
        out.laps = session::LapsFromStarts(edges);
        sectors(timeBase, first, out);
        if (!m_beaconLatitudes.empty()) {
            out.hasBeacon = true;
            // The medians are taken separately, so one stray fix among several passes hardly moves
            // the point, which may combine the latitude of one pass with the longitude of another.
            out.beaconLatitude = median(m_beaconLatitudes);
            out.beaconLongitude = median(m_beaconLongitudes);
        }
    }

  private:
    // Sector times as the session's lap table has them: its speed and positions (floats, as
    // the session keeps them) on the same time base.
    void sectors(const session::TimeBase& timeBase, double first, FileSummary& out) const {
        if (out.laps.empty()) return;
        const auto times = [&timeBase, first](const std::vector<std::uint64_t>& offsets) {
            std::vector<double> seconds;
            seconds.reserve(offsets.size());
            for (const std::uint64_t offset : offsets)
                seconds.push_back(timeBase.seconds(offset) - first);
            return seconds;
        };
        const std::vector<double> speedTimes = times(m_speedOffsets);
        const std::vector<double> fixTimes = times(m_fixOffsets);
        engineering::DistanceInput input;
        input.speed.time = speedTimes;
        input.speed.values = m_speeds;
        // x and y share their times because onMessage() adds to m_fixOffsets, m_fixX and m_fixY
        // together.
        input.x.time = fixTimes;
        input.x.values = m_fixX;
        input.y.time = fixTimes;
        input.y.values = m_fixY;
        std::vector<engineering::DistanceTrace> traces;
        traces.reserve(out.laps.size());
        // One trace for each lap, in the order of the laps.
        for (const LapTime& lap : out.laps) {
            traces.push_back(
                engineering::DistanceAlong(input, lap.start, lap.start + lap.duration));
        }
        engineering::LapSectors sectors =
            engineering::SectorsOfLaps(out.laps, traces, {}, engineering::kDefaultSectorCount);
        // With no distance for any lap the summary gets neither boundaries nor sector times.
        if (!sectors.anyDistance) return;
        out.sectorBoundaries = std::move(sectors.boundaries);
        out.sectorTimes = std::move(sectors.times);
    }

    // `values` must not be empty, and its order is changed. For an even count the upper of the two
    // middle values is taken: 1, 2, 3, 4 gives 3.
    static double median(std::vector<double>& values) {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

    void onMessage(const live::fast::MessageView& message, std::uint64_t offset) {
        if (m_scanner.messageCount() == 1) m_firstOffset = offset;  // counted before the call
        m_lastOffset = offset;
        const int type = message.typeCode();
        // The modulo keeps the index inside the array whatever the type code.
        ++m_counts[static_cast<std::size_t>(type) % m_counts.size()];
        switch (static_cast<live::MessageType>(type)) {
            case live::MessageType::TimePulse:
                if (m_pulse.next(message.values()[0])) m_pulseEdges.push_back(offset);
                break;
            case live::MessageType::LapBeacon:
                if (m_beacon.next(message.values()[0])) {
                    m_beaconEdges.push_back(offset);
                    // A beacon before the first fix still starts a lap but has no position, so
                    // there may be fewer positions than beacon edges. The position is that of the
                    // latest fix before the beacon.
                    if (m_hasFix) {
                        m_beaconLatitudes.push_back(m_latitude);
                        m_beaconLongitudes.push_back(m_longitude);
                    }
                }
                break;
            case live::MessageType::GpsPosition: {
                const auto values = message.values();
                // 0, 0 is what a receiver without a fix sends.
                if (values[0] != 0.0 || values[1] != 0.0) {
                    // Must run before m_hasFix is set: the first fix becomes the origin, from
                    // which its own and all later positions are measured.
                    if (!m_hasFix) {
                        m_originLongitude = values[0];
                        m_originLatitude = values[1];
                    }
                    m_hasFix = true;
                    m_longitude = values[0];
                    m_latitude = values[1];
                    double x = 0.0;
                    double y = 0.0;
                    // The message holds longitude first, this call takes latitude first.
                    session::GpsCoord_FractDegree(m_latitude, m_longitude, m_originLatitude,
                                                  m_originLongitude, x, y);
                    m_fixOffsets.push_back(offset);
                    m_fixX.push_back(static_cast<float>(x));
                    m_fixY.push_back(static_cast<float>(y));
                }
                break;
            }
            case live::MessageType::GpsSpeed:
                m_speedOffsets.push_back(offset);
                m_speeds.push_back(static_cast<float>(message.values()[static_cast<std::size_t>(
                    live::QuantityOf(live::Quantity::Speed).valueIndex)]));
                break;
            default:
                break;
        }
    }

    live::StreamScanner m_scanner;
    std::array<std::uint64_t, session::kTypeCodes> m_counts{};
    std::vector<std::uint64_t> m_pulseEdges;
    std::vector<std::uint64_t> m_beaconEdges;
    std::vector<session::TimeAnchor> m_readAnchors;
    std::vector<double> m_beaconLatitudes;
    std::vector<double> m_beaconLongitudes;
    // Stream bytes of the records taken so far.
    std::uint64_t m_streamBytes = 0;
    // This and m_lastOffset mean something only once a message has been counted.
    std::uint64_t m_firstOffset = 0;
    std::uint64_t m_lastOffset = 0;
    session::RisingEdge m_pulse;
    session::RisingEdge m_beacon;
    bool m_hasFix = false;
    // The latest fix, valid once m_hasFix is set.
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    double m_originLatitude = 0.0;  // the first fix, the origin of the positions in metres
    double m_originLongitude = 0.0;
    std::vector<std::uint64_t> m_speedOffsets;
    std::vector<float> m_speeds;
    std::vector<std::uint64_t> m_fixOffsets;  // fixes only: a position without one is no point
    std::vector<float> m_fixX;
    std::vector<float> m_fixY;
};

std::string readError(const std::string& path, int error) {
    return "cannot read \"" + path + "\": " + std::strerror(error);
}

// The alarm crossings of every channel with alarms, from the file loaded as a session.
bool indexAlarms(const std::string& path, const IndexOptions& options, FileSummary& out,
                 std::string& error) {
    session::Session loaded;
    session::LoadOptions load;
    // The caller's speed, not the one IndexFile() takes from a capture header.
    load.bitsPerSecond = options.bitsPerSecond;
    load.cancel = options.cancel;
    const session::LoadResult result = session::LoadSessionFile(path, load, loaded);
    if (!result.ok) {
        error = result.error;
        return false;
    }
    // `options.channels` must not be null; IndexFile() checks it before the call.
    const engineering::EvaluatedSet evaluated = engineering::EvaluateAll(loaded, *options.channels);
    for (std::size_t i = 0; i < evaluated.channels.size(); ++i) {
        const engineering::Channel& channel = evaluated.channels[i];
        for (const engineering::AlarmCrossing& crossing : engineering::AlarmCrossings(
                 evaluated.series[i], channel.highAlarm, channel.lowAlarm, &loaded)) {
            out.alarms.push_back({channel.number, channel.name, crossing.kind, crossing.time,
                                  crossing.lap, crossing.value});
        }
    }
    // Set only after success, so that an empty alarm list with this flag means no crossings, and
    // without it that none were looked for. The hash beside it tells which configuration the
    // alarms belong to.
    out.alarmsComputed = true;
    out.configHash = options.configHash;
    return true;
}

}  // namespace

// Of equally fast laps the first wins; null without laps. The pointer leads into `laps` and lasts
// only as long as that vector is left unchanged.
const LapTime* FileSummary::bestLap() const {
    const auto best = std::min_element(
        laps.begin(), laps.end(),
        [](const LapTime& a, const LapTime& b) { return a.duration < b.duration; });
    return best == laps.end() ? nullptr : &*best;
}

IndexResult IndexFile(const std::string& path, const IndexOptions& options) {
    IndexResult result;
    FileSummary& out = result.summary;
    out.path = path;
    // Cleared so that a failure that sets no errno is reported as EIO, not with a stale code.
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.error = readError(path, errno != 0 ? errno : EIO);
        return result;
    }
    struct stat info {};
    // Asks the open file, not the path, so that type and time belong to the bytes read below.
    if (::fstat(fileno(file.get()), &info) != 0) {
        result.error = readError(path, errno);
        return result;
    }
    // Opening a folder for reading can succeed, so the kind of file is checked explicitly.
    if (!S_ISREG(info.st_mode)) {
        result.error = "cannot read \"" + path + "\": not a regular file";
        return result;
    }
    // Taken before the reading: a file written to meanwhile then has a later time at the next
    // import and is read again.
    out.modifiedNanos = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec);

    ContentHash hash;
    session::CaptureParser parser;
    StreamPass pass;
    std::vector<std::uint8_t> buffer(kReadBytes);
    std::uint64_t size = 0;
    for (;;) {
        // Checked once a piece, so a cancel takes effect within 1 MiB of reading. `ok` stays
        // false, and the caller tells this from a failure by `cancelled`.
        if (options.cancel != nullptr && options.cancel->load()) {
            result.cancelled = true;
            return result;
        }
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // Zero means the end or an error; ferror() after the loop tells which.
        if (got == 0) break;
        const live::ByteSpan bytes(buffer.data(), got);
        hash.feed(bytes);
        size += got;
        // Once the parser has given up, the rest is still read, because hash and size cover every
        // byte of the file.
        if (parser.good()) {
            parser.feed(bytes, [&pass](std::int64_t micros, live::ByteSpan stream) {
                pass.record(micros, stream);
            });
        }
    }
    if (std::ferror(file.get())) {
        result.error = readError(path, errno != 0 ? errno : EIO);
        return result;
    }
    // Has to come before info(), status() and records() are read, so that they speak for the
    // complete file.
    parser.finish();
    out.size = size;
    out.hash = hash.hex();
    const session::CaptureInfo& source = parser.info();
    out.capture = source.format == session::CaptureFormat::Capture;
    // The capture header's speed goes before the caller's; if both are 0, StreamPass::finish()
    // takes the default.
    const std::uint32_t bits =
        source.header.bitsPerSecond > 0 ? source.header.bitsPerSecond : options.bitsPerSecond;
    pass.finish(bits, out);
    if (parser.status() != session::ReadStatus::Ok) {
        // Nothing read at all (a damaged or cut header, a changed transfer) is a damaged file;
        // damage after some records leaves those records indexed.
        out.status = parser.records() == 0 ? FileStatus::Damaged : FileStatus::Partial;
        out.reason = parser.describe();
    }
    if (out.capture) {
        out.startMicros = source.header.wallClockStartMicros;
    } else {
        // Takes the last write as the end of the recording: modified at 100 s with a duration of
        // 40 s gives a start of 60,000,000 microseconds. The duration comes from pass.finish(),
        // which must have run.
        out.startMicros = out.modifiedNanos / 1000 - static_cast<std::int64_t>(out.duration * 1e6);
    }
    if (options.channels != nullptr && out.status != FileStatus::Damaged) {
        std::string error;
        if (!indexAlarms(path, options, out, error)) {
            // A load that fails while a cancel is set counts as cancelled, not as an unreadable
            // file.
            if (options.cancel != nullptr && options.cancel->load()) {
                result.cancelled = true;
                return result;
            }
            result.error = error;
            return result;
        }
    }
    // Damaged files get here too: `ok` means that there is a summary to store, and its status
    // tells the rest.
    result.ok = true;
    return result;
}

}  // namespace sessionlibrary
