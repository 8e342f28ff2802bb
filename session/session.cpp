// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/session.h"

#include "session/edgetiming.h"

#include "session/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace session {

namespace {

using live::Quantity;

// Turns the bytes of a capture or a raw stream into a Session with one array of times per message
// type and one array of values per quantity. The load functions read blocks and feed them to the
// builder, whose parser hands records to the scanner, which hands messages to onMessage. Times
// hold stream byte offsets until finishSteps converts them to seconds. Plausibility marks run
// parallel to the times of their type. Flags are marked before the time base is made, the other
// values after it, then rejected samples leave and positions are placed, so the order of these
// steps matters.
constexpr double kPi = 3.141592654;         // as the unit's software has always used it
constexpr double kEarthRadius = 6379137.0;  // metres
// Used twice: the file bytes to read before the arrays' final sizes are estimated, and the stream
// bytes to see before the skipped share may call an input foreign.
constexpr std::uint64_t kProbeBytes = std::uint64_t{1} << 20;
constexpr float kNoPosition = std::numeric_limits<float>::quiet_NaN();

constexpr double radians(double degrees) {
    return degrees * 2.0 * kPi / 360.0;
}

constexpr int index(Quantity quantity) {
    return static_cast<int>(quantity);
}

const std::array<Route, kTypeCodes>& routes() {
    return Routes();
}

// Asks the system to back a reserved array with large pages where it offers them: a long
// session fills hundreds of MB, and with 4 KiB pages the faults on first touch cost a third of
// the load. Only whole large pages inside the array are advised, so no byte outside it changes.
template <typename T>
void adviseLargePages(const std::vector<T>& array) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(array.data());
    // Capacity, not size: the call comes right after a reserve, and the pages not yet touched are
    // the ones that gain from the advice.
    const std::uintptr_t end = begin + array.capacity() * sizeof(T);
    // Rounds the start up and the end down to 2 MiB. An array from 0x2ff000 to 0x7ff000 gives
    // first 0x400000 and last 0x600000, one large page; an array that holds no whole large page
    // gives last <= first and is left alone.
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = end & ~(kLargePage - 1);
    // Advice only: where it is not taken, the pages stay small.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)array;
#endif
}

// GpsPosition is named apart because its longitude and latitude are left out of the routes, so its
// route count alone would not show that its times are needed.
bool storesTimes(int typeCode) {
    return typeCode == live::code(live::MessageType::GpsPosition) ||
           routes()[static_cast<std::size_t>(typeCode)].count > 0;
}

}  // namespace

void GpsCoord_FractDegree(double Latitude, double Longitude, double LatitudeOrigin,
                          double LongitudeOrigin, double& x, double& y) {
    const double c = std::cos(radians(Latitude));
    x = (radians(Longitude) - radians(LongitudeOrigin)) * kEarthRadius * c;
    y = (radians(Latitude) - radians(LatitudeOrigin)) * kEarthRadius;
}

// Index of the last sample at or before the given time, or -1 when there is none, as in an empty
// series. With times 1, 2, 2, 5 the time 2 gives index 2 and 0.5 gives -1. The times must be in
// ascending order.
std::ptrdiff_t SeriesView::indexAt(double seconds) const {
    const auto after = std::upper_bound(time.begin(), time.end(), seconds);
    return (after - time.begin()) - 1;
}

// Longitude and latitude are kept as double and go to precise; the other quantities are float and
// go to values. While a session is being built, before finishSteps converts the times, the view's
// time still holds byte offsets.
SeriesView Session::series(live::Quantity quantity) const {
    const live::QuantityInfo& info = live::QuantityOf(quantity);
    SeriesView view;
    view.time = m_times[static_cast<std::size_t>(info.typeCode)];
    if (quantity == Quantity::Longitude) {
        view.precise = m_longitude;
    } else if (quantity == Quantity::Latitude) {
        view.precise = m_latitude;
    } else {
        view.values = m_values[static_cast<std::size_t>(index(quantity))];
    }
    return view;
}

// Counts the lap starts at or before the time, so 0 means before the first beacon. With starts at
// 10 and 70 s, 5 gives 0, 10 gives 1 and 75 gives 2.
int Session::lapAt(double seconds) const {
    return static_cast<int>(std::upper_bound(m_lapStarts.begin(), m_lapStarts.end(), seconds) -
                            m_lapStarts.begin());
}

std::size_t Session::valueBytes() const {
    std::size_t bytes = (m_longitude.size() + m_latitude.size()) * sizeof(double);
    for (const auto& times : m_times) bytes += times.size() * sizeof(double);
    for (const auto& values : m_values) bytes += values.size() * sizeof(float);
    return bytes;
}

// Uses capacity where valueBytes uses size, so the room that reserveForRest set aside and the
// stream did not fill is counted too.
std::size_t Session::reservedBytes() const {
    std::size_t bytes = (m_longitude.capacity() + m_latitude.capacity()) * sizeof(double);
    for (const auto& times : m_times) bytes += times.capacity() * sizeof(double);
    for (const auto& values : m_values) bytes += values.capacity() * sizeof(float);
    return bytes;
}

// The constructor below narrows quantity and value indices to 8 bits; with at most 256 of each,
// the highest index is 255 and no cast loses anything.
static_assert(live::kQuantityCount <= 256 && live::kMaxValues <= 256);

// Packs what onMessage must know about a type into one small entry, worked out once here, since
// that method runs for every message of the stream.
SessionBuilder::SessionBuilder(std::uint64_t expectedBytes) : m_expectedBytes(expectedBytes) {
    for (int type = 0; type < kTypeCodes; ++type) {
        Sink& sink = m_sinks[static_cast<std::size_t>(type)];
        const Route& route = routes()[static_cast<std::size_t>(type)];
        sink.storesTimes = storesTimes(type);
        sink.gps = type == live::code(live::MessageType::GpsPosition);
        sink.count = static_cast<std::uint8_t>(route.count);
        for (std::size_t k = 0; k < static_cast<std::size_t>(route.count); ++k) {
            sink.quantity[k] = static_cast<std::uint8_t>(route.quantity[k]);
            sink.value[k] = static_cast<std::uint8_t>(route.value[k]);
        }
    }
}

void SessionBuilder::feed(ByteSpan fileBytes) {
    m_parser.feed(fileBytes,
                  [this](std::int64_t micros, ByteSpan bytes) { onRecord(micros, bytes); });
    m_fileBytes += fileBytes.size();
    // Tried once, after the first MiB has been decoded: the messages already counted then serve as
    // a sample of the rest.
    if (!m_reserved && m_fileBytes >= kProbeBytes) reserveForRest();
}

void SessionBuilder::onRecord(std::int64_t micros, ByteSpan bytes) {
    m_scanner.feedViews(bytes, [this](const live::fast::MessageView& message,
                                      std::uint64_t offset) { onMessage(message, offset); });
    // At this point m_streamBytes is still the offset of the record's first byte. Adding the size
    // first would tie the record's clock reading to the wrong place in the stream.
    m_time.record(m_streamBytes, bytes.size(), micros, m_parser.info().header.bitsPerSecond);
    m_streamBytes += bytes.size();
}

// Each message's values go straight from its bytes into the arrays of its type.
void SessionBuilder::onMessage(const live::fast::MessageView& message, std::uint64_t offset) {
    Session& s = m_session;
    const auto type = static_cast<std::size_t>(message.typeCode());
    // The first message, of whatever type, sets the zero of the session's time: finishSteps
    // subtracts its time from all others.
    if (s.m_stats.totalMessages == 0) m_firstOffset = offset;
    ++s.m_stats.totalMessages;
    m_lastOffset = offset;
    // The scanner's count is a running total, so the difference to the last seen value is what was
    // lost since the previous message. A total of 14 after 10 notes 4 bytes at this message's
    // offset.
    if (m_scanner.skippedBytes() != m_skippedSeen) [[unlikely]] {
        s.m_skipped.push_back(
            {static_cast<double>(offset), m_scanner.skippedBytes() - m_skippedSeen});
        m_skippedSeen = m_scanner.skippedBytes();
    }
    // Counted before the test below, so that types without a series still appear in the
    // statistics.
    ++s.m_stats.messages[type];
    const Sink& sink = m_sinks[type];
    if (!sink.storesTimes) return;  // the count and the block carry no quantity

    // The offset stands in for the time until finishSteps converts the array in place; a double
    // holds whole numbers exactly up to 2^53, so nothing is rounded.
    s.m_times[type].push_back(static_cast<double>(offset));
    // Avoids filling the whole array of values for a single number: a raw 12345 is stored as
    // 12.345.
    if (message.decoder() == live::fast::Decoder::Analogue && sink.count == 1) {
        // Most messages: one value, millivolts, as DecodeValues gives it.
        s.m_values[sink.quantity[0]].push_back(static_cast<float>(
            static_cast<double>(live::fast::Read16(message.bytes() + 1)) / 1000.0));
        return;
    }
    const std::array<double, live::kMaxValues> values = message.values();
    // One value is added to each routed array for the one time added above. Index i must mean the
    // same message in all arrays of a type, as marking and removal rely on it.
    for (std::size_t k = 0; k < sink.count; ++k) {
        s.m_values[sink.quantity[k]].push_back(static_cast<float>(values[sink.value[k]]));
    }
    // Coordinates stay double: near 100 degrees neighbouring floats are about 0.0000076 degree
    // apart, which is some 0.85 m on the ground.
    if (sink.gps) {
        s.m_longitude.push_back(values[0]);
        s.m_latitude.push_back(values[1]);
        // Placed once the fixes are judged: see placePositions().
        s.m_values[static_cast<std::size_t>(index(Quantity::PositionX))].push_back(kNoPosition);
        s.m_values[static_cast<std::size_t>(index(Quantity::PositionY))].push_back(kNoPosition);
    }
}

// Estimates the final length of each array from the part read so far and reserves it, to avoid
// repeated growth and copying. It changes capacity only, never the samples.
void SessionBuilder::reserveForRest() {
    // Set before anything can return or throw, so feed does not try again with every later block.
    m_reserved = true;
    // An unknown size given as 0 also ends here. After 1 MiB, an expected size of 2 MiB returns
    // and 3 MiB goes on.
    if (m_expectedBytes <= 2 * m_fileBytes) return;  // growing costs little this late
    try {
        const double scale =
            static_cast<double>(m_expectedBytes) / static_cast<double>(m_fileBytes);
        // Scales the count by the share read, with 2 % and 256 entries to spare: 1000 messages in
        // 1 MiB of an expected 100 MiB give room for about 102256.
        const auto estimate = [scale](std::size_t count) {
            return static_cast<std::size_t>(static_cast<double>(count) * scale * 1.02) + 256;
        };
        Session& s = m_session;
        for (int type = live::kFirstTypeCode; type < kTypeCodes; ++type) {
            auto& times = s.m_times[static_cast<std::size_t>(type)];
            // A type not met so far gives nothing to scale from; its arrays grow as its messages
            // come.
            if (times.empty()) continue;
            const std::size_t count = estimate(times.size());
            const auto reserve = [count](auto& array) {
                array.reserve(count);
                adviseLargePages(array);
            };
            reserve(times);
            const Route& route = routes()[static_cast<std::size_t>(type)];
            for (int k = 0; k < route.count; ++k) {
                reserve(s.m_values[static_cast<std::size_t>(
                    route.quantity[static_cast<std::size_t>(k)])]);
            }
            // These four arrays are filled by onMessage's GPS step and are in no route, so the
            // loop above does not reach them.
            if (type == live::code(live::MessageType::GpsPosition)) {
                reserve(s.m_longitude);
                reserve(s.m_latitude);
                reserve(s.m_values[static_cast<std::size_t>(index(Quantity::PositionX))]);
                reserve(s.m_values[static_cast<std::size_t>(index(Quantity::PositionY))]);
            }
        }
    } catch (const std::exception&) {  // std::bad_alloc or std::length_error: no such room
        // The size promised more than memory holds (a sparse tail, a device that says more than
        // it has): the series grow with the stream instead.
        Session& s = m_session;
        // Some arrays may have got their large reservation before another failed. Asking for it
        // back leaves room for the stream to go on; the samples stay as they are.
        for (auto& times : s.m_times) times.shrink_to_fit();
        for (auto& values : s.m_values) values.shrink_to_fit();
        s.m_longitude.shrink_to_fit();
        s.m_latitude.shrink_to_fit();
    }
}

// Gives the finished session, or an empty one when a cancel stopped the steps, so half-converted
// data never leaves the builder. The session and marks are emptied, but the parser is left as it
// is: loadSession asks for its status afterwards.
Session SessionBuilder::finish(std::uint32_t bitsPerSecond) {
    Session done = finishSteps(bitsPerSecond) ? std::move(m_session) : Session{};
    m_session = Session{};
    for (auto& marks : m_marks) marks = {};
    return done;
}

// Once a cancel is seen it stays seen, even if the caller's flag changes back. A step that
// returned early is therefore noticed by the next check in finishSteps.
bool SessionBuilder::stopRequested() {
    if (m_cancel != nullptr && m_cancel->load()) m_cancelled = true;
    return m_cancelled;
}

namespace {

// Shares of finish()'s time at the end of its steps, for its progress (measured on a 4-hour
// capture: the marks' arrays made, the time base, the times converted, the laps, the values
// marked by type, then by the GPS rule, then the rejected taken out and the positions placed).
constexpr double kStatesMarked = 0.21;
constexpr double kTimeBaseMade = 0.35;
constexpr double kTimesConverted = 0.57;
constexpr double kLapsFound = 0.64;
constexpr double kTypesMarked = 0.83;
constexpr double kValuesMarked = 0.97;

}  // namespace

// Completes the session in place and returns false when cancelled, in which case times may be part
// offsets and part seconds, and finish drops them.
bool SessionBuilder::finishSteps(std::uint32_t bitsPerSecond) {
    // Parser first, then scanner: what the parser still held can bring the scanner more bytes.
    // Both can add messages, so the totals are read only after these two calls.
    m_parser.finish([this](std::int64_t micros, ByteSpan bytes) { onRecord(micros, bytes); });
    m_scanner.finishViews([this](const live::fast::MessageView& message, std::uint64_t offset) {
        onMessage(message, offset);
    });
    Session& s = m_session;
    s.m_source = m_parser.info();
    s.m_stats.streamBytes = m_streamBytes;
    s.m_stats.bytesSkipped = m_scanner.skippedBytes();
    // Bytes lost after the last message have no following message to be noted at, so they get the
    // last message's offset. m_skippedSeen is left unchanged, as the gap list below uses the same
    // comparison to recognise this entry.
    if (s.m_stats.bytesSkipped != m_skippedSeen) {
        s.m_skipped.push_back(
            {static_cast<double>(m_lastOffset), s.m_stats.bytesSkipped - m_skippedSeen});
    }
    s.m_stats.records = m_parser.records();

    // The rate in the file's header wins; the caller's value serves only when the header gives 0.
    const std::uint32_t bits =
        s.m_source.header.bitsPerSecond > 0 ? s.m_source.header.bitsPerSecond : bitsPerSecond;
    if (stopRequested()) return false;
    finishProgress(0.0);
    // Must come before the edges are looked for, so that a single false flag message does not
    // count as a pulse.
    markStates();
    finishProgress(kStatesMarked);
    // Stream offsets at which a flag rises. This works only before the times are converted, while
    // flag.time still holds offsets. When implausible samples are kept, the edges are found
    // without regard to the marks.
    const auto edgeOffsets = [this](live::MessageType type) {
        const auto t = static_cast<std::size_t>(live::code(type));
        const SeriesView flag = m_session.series(
            type == live::MessageType::TimePulse ? Quantity::TimePulse : Quantity::LapBeacon);
        std::vector<std::uint64_t> offsets;
        const std::span<const Rejection> marks =
            m_keepImplausible ? std::span<const Rejection>() : m_marks[t];
        for (const std::size_t i : RisingEdges(flag.values, marks)) {
            offsets.push_back(static_cast<std::uint64_t>(flag.time[i]));
        }
        return offsets;
    };
    const std::vector<std::uint64_t> pulseEdges = edgeOffsets(live::MessageType::TimePulse);
    TimeBase timeBase = MakeTimeBase(pulseEdges, m_time.readAnchors(), bits, m_streamBytes);
    // The second pass needs the first time base, as the pulse times are still offsets and
    // TimedPulseEdges is given that base along with them.
    if (!m_keepImplausible && timeBase.source() == TimeSource::TimePulse) {
        // A pulse whose rising message the line took, timed where its bytes were lost.
        // The bytes skipped before each message (times still its offset), the tail's left out.
        const std::size_t before =
            s.m_skipped.size() - (s.m_stats.bytesSkipped != m_skippedSeen ? 1 : 0);
        std::vector<ByteGap> gaps;
        gaps.reserve(before);
        // The noted place is the offset of the message after the loss: 14 bytes skipped before
        // offset 1000 give the gap from 986 to 1000.
        for (std::size_t i = 0; i < before; ++i) {
            const SkippedBytes& skip = s.m_skipped[i];
            gaps.push_back({skip.time - static_cast<double>(skip.bytes), skip.time});
        }
        const auto t = static_cast<std::size_t>(live::code(live::MessageType::TimePulse));
        const SeriesView pulse = s.series(Quantity::TimePulse);
        timeBase =
            MakeTimeBase(TimedPulseEdges(pulse.time, pulse.values, m_marks[t], gaps, timeBase),
                         m_time.readAnchors(), bits, m_streamBytes);
    }
    finishProgress(kTimeBaseMade);
    s.m_timeSource = timeBase.source();
    s.m_stretchesCut = timeBase.stretchesCut();
    s.m_secondsCut = timeBase.secondsCut();
    if (s.m_stats.totalMessages > 0) {
        // Time of the first message, taken off everywhere below so that the session starts at 0.
        const double shift = timeBase.seconds(m_firstOffset);
        std::size_t all = 0;
        for (const auto& times : s.m_times) all += times.size();
        std::size_t converted = 0;
        // From here on an array holds seconds. Each must be converted exactly once, as nothing in
        // the array tells offsets from seconds.
        for (auto& times : s.m_times) {
            if (stopRequested()) return false;
            timeBase.convert(times, shift);
            converted += times.size();
            // Spreads the step's share by samples done: half of them give 0.35 + 0.22 * 0.5 =
            // 0.46. The max keeps the division valid when messages came but none of their types
            // stores times.
            finishProgress(kTimeBaseMade + (kTimesConverted - kTimeBaseMade) *
                                               static_cast<double>(converted) /
                                               static_cast<double>(std::max<std::size_t>(1, all)));
        }
        // Runs to the last message of whatever type, so it can exceed the last time of every
        // stored series.
        s.m_duration = timeBase.seconds(m_lastOffset) - shift;
        // The skipped places were noted as offsets too and move to the same time axis as the
        // samples.
        for (SkippedBytes& skip : s.m_skipped) {
            skip.time = timeBase.seconds(static_cast<std::uint64_t>(skip.time)) - shift;
        }
        // Needs the beacon's times in seconds, so it follows the conversion.
        s.m_lapStarts = lapStarts();
    }
    finishProgress(kLapsFound);
    // Returns early on a cancel, with marks only partly set; the check right after it keeps such
    // marks from being acted on.
    markValues();
    if (stopRequested()) return false;
    finishProgress(kValuesMarked);
    // Removal comes before placing, because the first fix left in the series becomes the origin of
    // all positions.
    takeOutRejected();
    placePositions();
    s.m_laps = LapsFromStarts(s.m_lapStarts);
    if (stopRequested()) return false;
    finishProgress(1.0);
    return true;
}

// Without the marks, when implausible samples are kept, each plain rising edge of the beacon
// starts a lap; otherwise the edges are judged by time and marks together.
std::vector<double> SessionBuilder::lapStarts() const {
    // The beacon's times are seconds by now: its pulses keep their width in time.
    const SeriesView beacon = m_session.series(Quantity::LapBeacon);
    const auto t = static_cast<std::size_t>(live::code(live::MessageType::LapBeacon));
    if (!m_keepImplausible) return TimedRisingEdges(beacon.time, beacon.values, m_marks[t]);
    std::vector<double> starts;
    for (const std::size_t i : RisingEdges(beacon.values, {})) starts.push_back(beacon.time[i]);
    return starts;
}

// Gives every type a marks array as long as its times, even with the checks off, since the edge
// search and takeOutRejected read them in any case.
void SessionBuilder::markStates() {
    Session& s = m_session;
    for (std::size_t t = 0; t < m_marks.size(); ++t) {
        // Reserve, advise, then assign: assign is what first touches the memory, so the advice has
        // to be given before it.
        m_marks[t].reserve(s.m_times[t].size());
        adviseLargePages(m_marks[t]);
        m_marks[t].assign(s.m_times[t].size(), {});
    }
    if (!m_checkPlausibility) return;
    // Only these two flags are judged this early, because the time base and the laps are made from
    // their edges. The remaining checks wait until times are in seconds.
    for (const Quantity q : {Quantity::TimePulse, Quantity::LapBeacon}) {
        const auto t = static_cast<std::size_t>(live::QuantityOf(q).typeCode);
        MarkFlagGlitches(s.m_values[static_cast<std::size_t>(index(q))], m_marks[t]);
    }
}

// Marks samples without removing them. Ranges and lone values are judged type by type, then the
// GPS fixes, which need the speeds' marks to be complete.
void SessionBuilder::markValues() {
    Session& s = m_session;
    // Set before the return below, so the session tells how it was loaded even with the checks
    // off.
    s.m_implausibleKept = m_keepImplausible;
    if (!m_checkPlausibility) return;
    const auto gps = static_cast<std::size_t>(live::code(live::MessageType::GpsPosition));
    {
        // By type: ranges of every value of a message first, then lone values; a message is
        // rejected whole, as its values come from the same false bytes.
        std::size_t all = 0;
        for (const auto& marks : m_marks) all += marks.size();
        std::size_t marked = 0;
        for (std::size_t t = 0; t < m_marks.size(); ++t) {
            if (stopRequested()) return;  // finish() sees it
            finishProgress(kLapsFound + (kTypesMarked - kLapsFound) * static_cast<double>(marked) /
                                            static_cast<double>(std::max<std::size_t>(1, all)));
            marked += m_marks[t].size();
            const Route& route = routes()[t];
            // The quantities of a type share one marks array. Finishing the range pass for all of
            // them first means that the search for lone values starts with every out-of-range
            // message already marked.
            for (const bool isolated : {false, true}) {
                for (int k = 0; k < route.count; ++k) {
                    const auto q = route.quantity[static_cast<std::size_t>(k)];
                    const QuantityLimits& limits = LimitsOf(static_cast<Quantity>(q));
                    if (!limits.checked) continue;
                    const auto values =
                        std::span<const float>(s.m_values[static_cast<std::size_t>(q)]);
                    if (isolated) {
                        MarkIsolated(limits, values, m_marks[t]);
                    } else {
                        MarkOutOfRange(limits, values, m_marks[t]);
                    }
                }
            }
        }
        if (stopRequested()) return;
        finishProgress(kTypesMarked);
        std::vector<Rejection>& fixes = m_marks[gps];
        for (std::size_t i = 0; i < fixes.size(); ++i) {
            // Written as a negated "within limits" so that NaN, for which every comparison is
            // false, is rejected too. A longitude of 180 passes and 180.5 does not; a reason
            // already set is kept.
            if (fixes[i] == Rejection::None &&
                !(std::fabs(s.m_longitude[i]) <= 180.0 && std::fabs(s.m_latitude[i]) <= 90.0)) {
                fixes[i] = Rejection::OutOfRange;
            }
        }
        // The GPS rule reads the accepted speeds.
        const auto speedType = static_cast<std::size_t>(live::code(live::MessageType::GpsSpeed));
        const SeriesView speed = s.series(Quantity::Speed);
        std::vector<double> speedTimes;
        std::vector<double> speedValues;
        // Copies the accepted speeds into two parallel arrays, so that a false speed cannot excuse
        // or condemn a jump in position.
        for (std::size_t i = 0; i < speed.size(); ++i) {
            if (m_marks[speedType][i] != Rejection::None) continue;
            speedTimes.push_back(speed.time[i]);
            speedValues.push_back(speed.value(i));
        }
        // The last accepted speed at or before t. With 30 at 1 s and 40 at 2 s, 1.9 gives 30 and 2
        // gives 40; a time before the first speed takes the first, and without speeds the answer
        // is 0.
        const auto speedAt = [&speedTimes, &speedValues](double t) {
            const auto after = std::upper_bound(speedTimes.begin(), speedTimes.end(), t);
            if (after == speedTimes.begin()) return speedValues.empty() ? 0.0 : speedValues.front();
            return speedValues[static_cast<std::size_t>(after - speedTimes.begin()) - 1];
        };
        MarkGpsJumps(s.m_times[gps], s.m_longitude, s.m_latitude, speedAt, fixes);
    }
}

// Lists and counts each marked sample, then closes the gaps in the arrays of its type. All arrays
// of a type are moved and cut alike, which keeps index i on the same message.
void SessionBuilder::takeOutRejected() {
    Session& s = m_session;
    for (std::size_t t = 0; t < m_marks.size(); ++t) {
        const std::vector<Rejection>& marks = m_marks[t];
        // Types with nothing marked are left untouched, which saves copying each sample onto
        // itself.
        if (std::all_of(marks.begin(), marks.end(),
                        [](Rejection why) { return why == Rejection::None; })) {
            continue;
        }
        const Route& route = routes()[t];
        const bool gps = t == static_cast<std::size_t>(live::code(live::MessageType::GpsPosition));
        std::vector<double>& times = s.m_times[t];
        // Next place to write. It never passes i, so no sample is overwritten before it is read:
        // with the middle one of three marked, the third moves to index 1 and the arrays are cut
        // to 2.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (marks[i] != Rejection::None) {
                RejectedSample sample;
                sample.time = times[i];
                sample.typeCode = static_cast<int>(t);
                sample.why = marks[i];
                // Values go back to their places in the message, by value index, not in the order
                // of the route.
                for (int k = 0; k < route.count; ++k) {
                    sample.values[static_cast<std::size_t>(
                        route.value[static_cast<std::size_t>(k)])] =
                        s.m_values[static_cast<std::size_t>(
                            route.quantity[static_cast<std::size_t>(k)])][i];
                }
                if (gps) {
                    sample.values[0] = s.m_longitude[i];
                    sample.values[1] = s.m_latitude[i];
                }
                s.m_rejected.push_back(sample);
                ++s.m_stats.rejected[t][static_cast<std::size_t>(marks[i])];
                ++s.m_stats.totalRejected;
            }
            // When implausible samples are kept they are still listed and counted above, but stay
            // in the series.
            if (m_keepImplausible || marks[i] != Rejection::None) continue;
            times[kept] = times[i];
            for (int k = 0; k < route.count; ++k) {
                auto& values = s.m_values[static_cast<std::size_t>(
                    route.quantity[static_cast<std::size_t>(k)])];
                values[kept] = values[i];
            }
            if (gps) {
                s.m_longitude[kept] = s.m_longitude[i];
                s.m_latitude[kept] = s.m_latitude[i];
            }
            ++kept;
        }
        if (m_keepImplausible) continue;
        times.resize(kept);
        for (int k = 0; k < route.count; ++k) {
            s.m_values[static_cast<std::size_t>(route.quantity[static_cast<std::size_t>(k)])]
                .resize(kept);
        }
        if (gps) {
            s.m_longitude.resize(kept);
            s.m_latitude.resize(kept);
            // The positions were not moved in the loop: before placePositions runs they are all
            // NaN, so cutting them to the new length is enough.
            s.m_values[static_cast<std::size_t>(index(Quantity::PositionX))].resize(kept);
            s.m_values[static_cast<std::size_t>(index(Quantity::PositionY))].resize(kept);
        }
    }
    // The list was filled type by type and is put in order of time here. The stable sort keeps
    // samples of equal time in order of type code.
    std::stable_sort(
        s.m_rejected.begin(), s.m_rejected.end(),
        [](const RejectedSample& a, const RejectedSample& b) { return a.time < b.time; });
}

// Position X and Y from the first fix in the series (0, 0 is what a receiver without a fix
// sends: no position, at the start or later).
void SessionBuilder::placePositions() {
    Session& s = m_session;
    auto& xs = s.m_values[static_cast<std::size_t>(index(Quantity::PositionX))];
    auto& ys = s.m_values[static_cast<std::size_t>(index(Quantity::PositionY))];
    for (std::size_t i = 0; i < s.m_longitude.size(); ++i) {
        const double longitude = s.m_longitude[i];
        const double latitude = s.m_latitude[i];
        // Only both coordinates at exactly zero mean no fix; a point on the equator or on the zero
        // meridian is still used.
        const bool fix = longitude != 0.0 || latitude != 0.0;
        if (!s.m_hasOrigin && fix) {
            s.m_hasOrigin = true;
            s.m_originLatitude = latitude;
            s.m_originLongitude = longitude;
        }
        // Entries without a fix keep the NaN from onMessage, so a gap cannot be mistaken for the
        // origin, whose position is 0, 0.
        if (!fix || !s.m_hasOrigin) continue;
        double dx = 0.0;
        double dy = 0.0;
        GpsCoord_FractDegree(latitude, longitude, s.m_originLatitude, s.m_originLongitude, dx, dy);
        xs[i] = static_cast<float>(dx);
        ys[i] = static_cast<float>(dy);
    }
}

namespace {

// One read: its status and the bytes it gave.
using ReadSome = std::function<Input::Read(std::span<std::uint8_t>)>;

// Reads and feeds blocks of up to 1 MiB until the input ends, fails, is stopped or proves foreign,
// then finishes the session. A cancel, a failed read or a foreign input leaves out empty.
LoadResult loadSession(const ReadSome& readSome, const std::string& name, std::uint64_t sizeHint,
                       const LoadOptions& options, Session& out) {
    LoadResult result;
    SessionBuilder builder(sizeHint);
    builder.setCancel(options.cancel);
    builder.setFinishProgress(options.finishProgress);
    builder.keepImplausible(options.keepImplausible);
    builder.checkPlausibility(options.checkPlausibility);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (;;) {
        if (options.cancel != nullptr && options.cancel->load()) {
            result.cancelled = true;
            out = Session{};
            return result;
        }
        // Unlike a cancel, this keeps what was read: the loop ends as if the input had, and the
        // session is finished from it.
        if (options.endInput != nullptr && options.endInput->load()) {
            result.ended = true;
            break;
        }
        const Input::Read got = readSome(buffer);
        // If neither flag is set, the loop simply reads again.
        if (got.status == Input::Status::Stopped) continue;  // the checks above decide
        if (got.status == Input::Status::Failed) {
            result.error = "cannot read " + name + ": " + std::strerror(errno);
            // Tells a failure in the middle of the data from one before the first byte.
            result.readError = builder.fileBytes() > 0;
            result.ioError = true;
            out = Session{};
            return result;
        }
        // Fed before the end is tested below, so bytes that arrive together with the End status
        // are not lost.
        if (got.bytes > 0) builder.feed(ByteSpan(buffer.data(), got.bytes));
        if (options.progress && sizeHint > 0) {
            // Capped at 1 because the input may give more bytes than the hint promised, as a
            // growing file does.
            options.progress(std::min(
                1.0, static_cast<double>(builder.fileBytes()) / static_cast<double>(sizeHint)));
        }
        // A parser that cannot go on ends the reading, but not the load: the messages so far are
        // finished, and its status decides below.
        if (!builder.parser().good() || got.status == Input::Status::End) break;
        const std::uint64_t stream = builder.streamBytes();
        // Checked after each block once 1 MiB of stream has passed, so shorter streams are not
        // judged. A share of 0.5 refuses a stream of 1048576 bytes when more than 524288 of them
        // are in no message; 0 turns the test off.
        if (options.foreignShare > 0.0 && stream >= kProbeBytes &&
            static_cast<double>(builder.skippedBytes()) >
                options.foreignShare * static_cast<double>(stream)) {
            result.foreign = true;
            result.error = name + ": " +
                           std::to_string(static_cast<int>(
                               100.0 * static_cast<double>(builder.skippedBytes()) /
                               static_cast<double>(stream))) +
                           " % of its first " + std::to_string(stream) +
                           " bytes are in no message of the data acquisition unit: neither a "
                           "capture nor a raw stream of the unit";
            out = Session{};
            return result;
        }
    }
    out = builder.finish(options.bitsPerSecond);
    if (builder.cancelled()) {
        result.cancelled = true;
        return result;
    }
    // Read after finish, which also ends the parser. Damage to the tail or a record keeps the
    // session with a warning; damage to the header or transfer, or an unsupported version, gives
    // an error and an empty session.
    result.status = builder.parser().status();
    switch (result.status) {
        case ReadStatus::Ok:
            result.ok = true;
            break;
        case ReadStatus::TornTail:
        case ReadStatus::DamagedRecord:
            result.ok = true;
            result.warning = name + ": " + builder.parser().describe();
            break;
        case ReadStatus::DamagedTransfer:
        case ReadStatus::UnsupportedVersion:
        case ReadStatus::DamagedHeader:
            result.error = name + ": " + builder.parser().describe();
            out = Session{};
            break;
    }
    return result;
}

// Turns running out of memory into an ordinary error. The session is emptied first, which frees
// memory before the message is built; other exceptions pass through.
LoadResult guarded(const std::string& name, Session& out, const std::function<LoadResult()>& load) {
    try {
        return load();
    } catch (const std::bad_alloc&) {
        out = Session{};
        LoadResult result;
        result.error = "cannot read " + name + ": not enough memory for its session";
        return result;
    }
}

// The returned check keeps a reference to the options, so they must outlive it. With neither flag
// given it is an empty function.
Input::StopCheck stopCheck(const LoadOptions& options) {
    if (options.cancel == nullptr && options.endInput == nullptr) return {};
    return [&options] {
        return (options.cancel != nullptr && options.cancel->load()) ||
               (options.endInput != nullptr && options.endInput->load());
    };
}

}  // namespace

// Reads from a stream the caller has opened; it is not closed here.
LoadResult LoadSession(std::FILE* file, const std::string& name, std::uint64_t sizeHint,
                       const LoadOptions& options, Session& out) {
    const ReadSome readSome = [file](std::span<std::uint8_t> buffer) -> Input::Read {
        for (;;) {
            const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
            // A short read counts as data. The end or an error behind it shows on the next call,
            // when fread gives 0 bytes.
            if (got > 0) return {Input::Status::Data, got};
            if (std::ferror(file) != 0 && errno == EINTR) {
                // The stream's error mark would otherwise stay set, and a later end of file would
                // be reported as a failed read.
                std::clearerr(file);  // a signal, not a failed read: the checks decide
                return {Input::Status::Stopped, 0};
            }
            if (std::ferror(file) != 0) return {Input::Status::Failed, 0};
            return {Input::Status::End, 0};
        }
    };
    return guarded(name, out, [&] { return loadSession(readSome, name, sizeHint, options, out); });
}

LoadResult LoadSessionInput(Input& input, const LoadOptions& options, Session& out) {
    input.setIdleLimit(options.idleSeconds);
    const Input::StopCheck stop = stopCheck(options);
    const ReadSome readSome = [&input, &stop](std::span<std::uint8_t> buffer) {
        return input.read(buffer, stop);
    };
    LoadResult result = guarded(input.name(), out, [&] {
        return loadSession(readSome, input.name(), input.size(), options, out);
    });
    // Tested first, as a timeout overrides whatever the load returned: a partly read session is
    // dropped and the result starts afresh.
    if (input.timedOut()) {
        out = Session{};
        result = LoadResult{};
        result.ioError = true;
        result.error = "nothing came from " + input.name() + " for " +
                       std::to_string(static_cast<int>(options.idleSeconds)) + " s";
    } else if (result.error.empty() == false && result.ioError && !input.error().empty()) {
        // The input's own message replaces the one made from errno, where it has one.
        result.error = input.error();
    }
    return result;
}

LoadResult LoadSessionFile(const std::string& path, const LoadOptions& options, Session& out) {
    Input input;
    // Set before open as well as in LoadSessionInput, because opening can itself wait, for
    // instance for a program to write to a pipe.
    input.setIdleLimit(options.idleSeconds);
    const std::string name = path == "-" ? "standard input" : path;
    switch (input.open(path, name, stopCheck(options))) {
        case Input::Opened::Ok:
            break;
        case Input::Opened::Failed: {
            LoadResult result;
            result.ioError = true;
            result.error = input.error();
            return result;
        }
        case Input::Opened::Stopped: {
            LoadResult result;
            out = Session{};
            if (input.timedOut()) {
                result.ioError = true;
                result.error = "nothing came from " + name + " for " +
                               std::to_string(static_cast<int>(options.idleSeconds)) +
                               " s (no program opened it for writing)";
                return result;
            }
            // Cancelled, or the input ended before it began: an empty session.
            if (options.cancel != nullptr && options.cancel->load()) {
                // Cancel is asked before the end of input, as in loadSession, so it wins when both
                // are set. An input merely ended counts as a successful load of nothing.
                result.cancelled = true;
            } else {
                result.ended = true;
                result.ok = true;
            }
            return result;
        }
    }
    return LoadSessionInput(input, options, out);
}

}  // namespace session
