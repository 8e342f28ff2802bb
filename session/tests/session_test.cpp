// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded session: every message of a realistic stream in its series at the unit's time,
// laps from the beacon, the same session from a capture as from a raw file, in any pieces, and
// loading from files with clear errors.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "session/session.h"
#include "sim/generator.h"
#include "teststream.h"
#include "testsupport/memorysink.h"

namespace {

using live::Quantity;
using session::Session;
using session::SessionBuilder;

struct SimStream {
    live::ByteVector bytes;
    std::vector<sim::Emitted> emitted;  // per message, in stream order
    sim::TypeCounts counts{};
    std::vector<double> lapStarts;  // seconds since the unit started
    double circuitLength = 0.0;
};

// `seconds` of the simulated unit (seed 7), messages back to back as in a capture file.
const SimStream& simStream() {
    static const SimStream stream = [] {
        SimStream s;
        sim::Generator generator(7, 115200);
        while (generator.nextDue() < 200 * 1000000LL) s.emitted.push_back(generator.next(s.bytes));
        s.counts = generator.counts();
        for (int lap = 0; generator.car().lapStart(lap) < 200.0; ++lap) {
            s.lapStarts.push_back(generator.car().lapStart(lap));
        }
        s.circuitLength = generator.car().circuit().length();
        return s;
    }();
    return stream;
}

Session build(live::ByteSpan bytes, std::size_t piece = 0, std::uint32_t bitsPerSecond = 0) {
    SessionBuilder builder(bytes.size());
    if (piece == 0) piece = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        builder.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));
    }
    return builder.finish(bitsPerSecond);
}

TEST(Session, ASimulatedRunDecodesToTheUnitsMessagesAtTheUnitsTimes) {
    const SimStream& sim = simStream();
    const Session s = build(sim.bytes);

    EXPECT_EQ(s.stats().bytesSkipped, 0U);
    EXPECT_EQ(s.stats().streamBytes, sim.bytes.size());
    for (int type = live::kFirstTypeCode; type <= live::kLastTypeCode; ++type) {
        EXPECT_EQ(s.stats().messages[static_cast<std::size_t>(type)],
                  sim.counts[static_cast<std::size_t>(type)])
            << "type " << type;
    }
    EXPECT_EQ(s.timeSource(), session::TimeSource::TimePulse);

    // Each message's session time is the moment the unit sent it, from the first message on.
    // The stream is interpolated by offset within each second, so a message is off by what the
    // byte rate varies within that second.
    std::vector<double> due[session::kTypeCodes];
    const double first = static_cast<double>(sim.emitted.front().micros) / 1e6;
    for (const sim::Emitted& e : sim.emitted) {
        due[e.typeCode].push_back(static_cast<double>(e.micros) / 1e6 - first);
    }
    for (const live::QuantityInfo& info : live::Quantities()) {
        const session::SeriesView series = s.series(info.quantity);
        const auto& expected = due[info.typeCode];
        ASSERT_EQ(series.size(), expected.size()) << live::QuantityLabel(info);
        double worst = 0.0;
        for (std::size_t i = 0; i < series.size(); ++i) {
            worst = std::max(worst, std::abs(series.time[i] - expected[i]));
        }
        EXPECT_LT(worst, 0.03) << live::QuantityLabel(info);
    }
    EXPECT_NEAR(s.duration(), static_cast<double>(sim.emitted.back().micros) / 1e6 - first, 0.03);

    // The beacon is on as the unit starts (the car is on the line): lap 1 starts with the first
    // messages.
    ASSERT_EQ(s.lapStarts().size(), sim.lapStarts.size());
    ASSERT_EQ(s.laps().size(), sim.lapStarts.size() - 1);
    ASSERT_GE(s.laps().size(), 1U);
    EXPECT_LT(s.lapStarts()[0], 0.005);
    for (const session::Lap& lap : s.laps()) {
        const auto k = static_cast<std::size_t>(lap.number - 1);
        EXPECT_NEAR(lap.start, sim.lapStarts[k], 0.03);
        EXPECT_NEAR(lap.duration, sim.lapStarts[k + 1] - sim.lapStarts[k], 0.03);
    }

    // Position X and Y count from the first fix.
    const session::SeriesView x = s.series(Quantity::PositionX);
    const session::SeriesView y = s.series(Quantity::PositionY);
    ASSERT_TRUE(s.hasOrigin());
    EXPECT_EQ(x.value(0), 0.0);
    EXPECT_EQ(y.value(0), 0.0);
    const session::SeriesView lon = s.series(Quantity::Longitude);
    const session::SeriesView lat = s.series(Quantity::Latitude);
    EXPECT_EQ(lat.value(0), s.originLatitude());
    double ex = 0.0;
    double ey = 0.0;
    session::GpsCoord_FractDegree(lat.value(500), lon.value(500), lat.value(0), lon.value(0), ex,
                                  ey);
    EXPECT_EQ(x.value(500), static_cast<double>(static_cast<float>(ex)));
    EXPECT_EQ(y.value(500), static_cast<double>(static_cast<float>(ey)));
    EXPECT_LE(s.valueBytes(), s.reservedBytes());
}

// The same stream wrapped in a capture (reads of 230 bytes every 20 ms), fed in pieces of any
// size, gives the same session as the raw file in one piece.
TEST(Session, CaptureAndRawFileInAnyPiecesGiveTheSameSession) {
    const SimStream& sim = simStream();
    const live::ByteSpan raw = live::ByteSpan(sim.bytes).first(200000);

    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/pts/3"}));
    for (std::size_t at = 0, k = 0; at < raw.size(); at += 230, ++k) {
        ASSERT_TRUE(writer.appendAt(static_cast<std::int64_t>(k) * 20000,
                                    raw.subspan(at, std::min<std::size_t>(230, raw.size() - at))));
    }
    ASSERT_TRUE(writer.flush());

    const Session reference = build(raw);
    for (const std::size_t piece :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        const Session s = build(sink.data, piece);
        EXPECT_EQ(s.source().format, session::CaptureFormat::Capture);
        EXPECT_EQ(s.source().header.device, "/dev/pts/3");
        EXPECT_EQ(s.stats().messages, reference.stats().messages) << "piece " << piece;
        EXPECT_EQ(s.stats().streamBytes, raw.size());
        EXPECT_EQ(s.lapStarts().size(), reference.lapStarts().size());
        for (const live::QuantityInfo& info : live::Quantities()) {
            const auto a = s.series(info.quantity);
            const auto b = reference.series(info.quantity);
            ASSERT_EQ(a.size(), b.size()) << live::QuantityLabel(info);
            for (std::size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a.time[i], b.time[i]) << live::QuantityLabel(info) << " piece " << piece;
                ASSERT_TRUE(a.value(i) == b.value(i) ||
                            (std::isnan(a.value(i)) && std::isnan(b.value(i))));
            }
        }
    }
}

// Laps from the beacon's rising edges; the time pulse every 1000 bytes from offset 10, so that
// a message at offset o is at o / 1000 s (the first message is at offset 0).
TEST(Session, LapsFromTheBeacon) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, bool>> beacon;
        std::vector<double> starts;
        std::vector<double> lapTimes;  // complete laps
    };
    const Case cases[] = {
        {"held over several messages: one edge each",
         {{1100, true},
          {1200, true},
          {1300, true},
          {1400, false},
          {2600, true},
          {2700, false},
          {4100, true},
          {4200, true}},
         {1.1, 2.6, 4.1},
         {1.5, 1.5}},
        {"on at the first message: lap 1 starts at 0",
         {{0, true}, {500, true}, {600, false}, {3000, true}, {3100, false}},
         {0.0, 3.0},
         {3.0}},
        {"never on: all out lap", {{0, false}, {2500, false}}, {}, {}},
        {"one edge: an incomplete lap only", {{1500, true}, {1600, false}}, {1.5}, {}},
    };
    for (const Case& c : cases) {
        sessiontest::StreamWriter w;
        std::size_t next = 0;
        for (std::uint64_t second = 0; second <= 5; ++second) {
            for (; next < c.beacon.size() && c.beacon[next].first < second * 1000 + 10; ++next) {
                w.beacon(c.beacon[next].first, c.beacon[next].second);
            }
            if (w.size() == 0) w.analogue(0, 1, 1.0);
            w.pulse(second * 1000 + 10, true);
            w.pulse(second * 1000 + 20, false);
        }
        const Session s = build(w.bytes());
        ASSERT_EQ(s.lapStarts().size(), c.starts.size()) << c.name;
        for (std::size_t k = 0; k < c.starts.size(); ++k) {
            EXPECT_NEAR(s.lapStarts()[k], c.starts[k], 1e-9) << c.name;
            EXPECT_EQ(s.lapAt(c.starts[k]), static_cast<int>(k) + 1) << c.name;
            EXPECT_EQ(s.lapAt(c.starts[k] - 1e-6), static_cast<int>(k)) << c.name;
        }
        ASSERT_EQ(s.laps().size(), c.lapTimes.size()) << c.name;
        for (std::size_t k = 0; k < c.lapTimes.size(); ++k) {
            EXPECT_EQ(s.laps()[k].number, static_cast<int>(k) + 1);
            EXPECT_NEAR(s.laps()[k].duration, c.lapTimes[k], 1e-9) << c.name;
        }
    }
}

// The time base end to end: the pulse's state before the stream counts as 0, a pulse held over
// several messages is one edge, and noise between pulses moves nothing.
TEST(Session, TimesFromThePulseInAStream) {
    sessiontest::StreamWriter w;
    w.pulse(0, true);  // rises at the first message
    w.pulse(100, true);
    w.pulse(200, false);
    w.analogue(700, 16, 5.0);
    for (std::uint64_t second = 1; second <= 3; ++second) {
        w.pulse(second * 1000, true);
        w.pulse(second * 1000 + 100, true);
        w.pulse(second * 1000 + 200, false);
    }
    live::ByteVector bytes = w.bytes();
    // Noise between pulses: bytes that are no message, within the second after the third edge.
    std::mt19937 random(3);
    for (std::size_t i = 2300; i < 2600; ++i) bytes[i] = static_cast<std::uint8_t>(random() | 0x80);
    live::ByteVector tail;
    live::EncodeAnalogue(tail, live::AnalogueTypeCode(16), 2.5);
    bytes.insert(bytes.end(), 3500 - bytes.size(), 0);  // to offset 3500
    bytes.insert(bytes.end(), tail.begin(), tail.end());

    const Session s = build(bytes);
    EXPECT_EQ(s.timeSource(), session::TimeSource::TimePulse);
    const auto channel = s.series(Quantity::Channel16);
    ASSERT_EQ(channel.size(), 2U);
    EXPECT_NEAR(channel.time[0], 0.7, 1e-9);
    EXPECT_NEAR(channel.time[1], 3.5, 1e-9);  // after the last edge: extrapolated
    EXPECT_NEAR(s.duration(), 3.5, 1e-9);
    EXPECT_EQ(s.series(Quantity::TimePulse).size(), 12U);
    EXPECT_GT(s.stats().bytesSkipped, 0U);

    // Without a rising edge: the line speed of a raw file, 960 bytes a second at 9600 bit/s.
    const Session nominal = build(live::ByteSpan(bytes).subspan(200, 800), 0, 9600);
    EXPECT_EQ(nominal.timeSource(), session::TimeSource::LineSpeed);
    EXPECT_NEAR(nominal.series(Quantity::Channel16).time[0], 500.0 / 960.0, 1e-9);
}

TEST(Session, GpsCoordFractDegreeKnownAnswers) {
    // The monitor's projection: origin 52 N, 1 W and a fix 0.001 degree north-east of it.
    double x = 0.0;
    double y = 0.0;
    session::GpsCoord_FractDegree(52.001, -0.999, 52.0, -1.0, x, y);
    EXPECT_NEAR(x, 68.544, 0.0005);
    EXPECT_NEAR(y, 111.337, 0.0005);
    session::GpsCoord_FractDegree(51.5, 0.0, 0.0, 0.0, x, y);
    EXPECT_GT(y, 5.7e6);
}

// A fix of exactly 0, 0 is the receiver's "no fix": no position, at the start or later.
TEST(Session, PositionCountsFromTheFirstFixNotFromNoFix) {
    // A second apart at the line's nominal 11520 bytes a second: 130 m in a second is a car's.
    constexpr std::uint64_t kSecond = 11520;
    sessiontest::StreamWriter w;
    w.position(0, 0.0, 0.0);  // no fix yet
    w.position(kSecond, -1.0, 52.0);
    w.position(2 * kSecond, -0.999, 52.001);
    w.position(3 * kSecond, 0.0, 0.0);  // the receiver lost its fix: no position, not 0 degrees
    w.position(4 * kSecond, -0.999, 52.001);
    const Session s = build(w.bytes());
    const auto x = s.series(Quantity::PositionX);
    const auto y = s.series(Quantity::PositionY);
    ASSERT_EQ(x.size(), 5U);
    EXPECT_TRUE(std::isnan(x.value(0)));
    EXPECT_EQ(x.value(1), 0.0);
    EXPECT_NEAR(x.value(2), 68.544, 0.001);
    EXPECT_NEAR(y.value(2), 111.337, 0.001);
    EXPECT_TRUE(std::isnan(x.value(3)));
    EXPECT_TRUE(std::isnan(y.value(3)));
    EXPECT_NEAR(x.value(4), 68.544, 0.001);
    // Latitude keeps the 64-bit value decoded (raw 520010000 in 1e-7 degree).
    EXPECT_EQ(s.series(Quantity::Latitude).value(2), 520010000 * 1e-7);
}

class TempDir {
  public:
    TempDir()
        : m_path(std::filesystem::temp_directory_path() /
                 ("session_test_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    [[nodiscard]] std::string file(const std::string& name, const live::ByteVector& bytes) const {
        const auto path = (m_path / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

  private:
    std::filesystem::path m_path;
};

TEST(Session, LoadingFilesNamesTheFileAndTheReason) {
    const TempDir dir;
    const SimStream& sim = simStream();
    live::ByteVector raw;  // 3 MB: the run over and over, so that progress is reported thrice
    while (raw.size() < 3000000) raw.insert(raw.end(), sim.bytes.begin(), sim.bytes.end());
    raw.resize(3000000);

    Session s;
    session::LoadOptions options;
    std::vector<double> progress;
    options.progress = [&progress](double share) { progress.push_back(share); };
    const std::string rawPath = dir.file("run.bin", raw);
    auto result = session::LoadSessionFile(rawPath, options, s);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(s.source().format, session::CaptureFormat::Raw);
    EXPECT_EQ(s.stats().streamBytes, raw.size());
    ASSERT_GE(progress.size(), 3U);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    result = session::LoadSessionFile(
        (std::filesystem::path(rawPath).parent_path() / "none.k2cap").string(), {}, s);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("cannot open"), std::string::npos);
    EXPECT_NE(result.error.find("none.k2cap: No such file or directory"), std::string::npos);

    live::ByteVector versionTwo(std::begin(session::kCaptureMagic),
                                std::end(session::kCaptureMagic));
    versionTwo.insert(versionTwo.end(), {2, 0, 30, 0});
    versionTwo.resize(64, 0);
    const std::string v2 = dir.file("v2.k2cap", versionTwo);
    result = session::LoadSessionFile(v2, {}, s);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, v2 + ": capture format version 2, but this program reads version 1");
    EXPECT_TRUE(s.empty());

    std::atomic<bool> cancel{true};
    session::LoadOptions cancelled;
    cancelled.cancel = &cancel;
    result = session::LoadSessionFile(rawPath, cancelled, s);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(s.empty());
}

TEST(Session, ACancelDuringTheLastStepsGivesNoSession) {
    // Once the bytes are read, finish() works on for a third of a long load: it stops there too.
    const SimStream& sim = simStream();
    for (const bool cancel : {false, true}) {
        std::atomic<bool> flag{false};
        SessionBuilder builder(sim.bytes.size());
        builder.setCancel(&flag);
        builder.feed(sim.bytes);
        flag = cancel;
        const Session s = builder.finish();
        EXPECT_EQ(builder.cancelled(), cancel);
        EXPECT_EQ(s.empty(), cancel);
        EXPECT_EQ(s.laps().empty(), cancel);
    }
}

TEST(Session, ASizeFarBeyondWhatMemoryHoldsIsOnlyAHint) {
    // A file that says it is 32 TB (a sparse tail, a lying device) but holds 3 MB of the stream:
    // the room reserved from its size cannot be had, and the stream still loads.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the program on an allocation it cannot make";
#endif
    const TempDir dir;
    const SimStream& sim = simStream();
    live::ByteVector raw;
    while (raw.size() < 3000000) raw.insert(raw.end(), sim.bytes.begin(), sim.bytes.end());
    const std::string path = dir.file("big.bin", raw);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Session s;
    const auto result = session::LoadSession(file, path, std::uint64_t{1} << 45, {}, s);
    std::fclose(file);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(s.stats().streamBytes, raw.size());
    EXPECT_EQ(s.stats().messages, build(raw).stats().messages);
}

TEST(Session, ATornCaptureLoadsWithAWarning) {
    const TempDir dir;
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    const live::ByteSpan raw = live::ByteSpan(simStream().bytes).first(10000);
    ASSERT_TRUE(writer.appendAt(0, raw.first(6000)));
    ASSERT_TRUE(writer.appendAt(20000, raw.subspan(6000)));
    sink.data.resize(sink.data.size() - 100);  // killed in the middle of the second record

    Session s;
    const std::string path = dir.file("torn.k2cap", sink.data);
    const auto result = session::LoadSessionFile(path, {}, s);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.status, session::ReadStatus::TornTail);
    EXPECT_EQ(result.warning.rfind(path + ": the recording stopped", 0), 0U) << result.warning;
    EXPECT_EQ(s.stats().streamBytes, 6000U);
    EXPECT_EQ(s.stats().messages, build(raw.first(6000)).stats().messages);
}

}  // namespace
