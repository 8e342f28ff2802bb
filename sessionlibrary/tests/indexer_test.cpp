// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/indexer.h"

#include <gtest/gtest.h>

#include "engineering/laps.h"
#include "session/capture.h"
#include "session/session.h"
#include "session/tests/teststream.h"
#include "sessionlibrary/contenthash.h"
#include "sessionlibrary/library.h"
#include "sim/circuit.h"
#include "sim/recording.h"
#include "tempfolder.h"

namespace {

using namespace sessionlibrary;
using librarytest::TempFolder;

// Checks IndexFile on raw streams built by hand and on simulated recordings, all written to a
// temporary folder. The expected values come from how a stream was built, from loading the same
// file as a session, or from damage done at a chosen byte. In a raw stream an event's time follows
// from its byte offset, so stream() turns seconds into offsets with this constant and places each
// message where its time belongs.
constexpr std::uint64_t kSecond = 11520;  // bytes a second at 115200 bit/s

// A raw stream with the time pulse every second, the car at (latitude, longitude) and the lap
// beacon rising at `edges` seconds; an analogue input on row 1 at `volts` (one a second).
std::vector<std::uint8_t> stream(double latitude, double longitude,
                                 const std::vector<double>& edges, int seconds,
                                 const std::vector<double>& volts = {}) {
    sessiontest::StreamWriter w;
    std::size_t edge = 0;
    // The last second is included, so a stream of 140 seconds has 141 positions.
    for (int s = 0; s <= seconds; ++s) {
        // Offsets rise within a second: pulse on at 0, position at 100, analogue at 200, pulse off
        // at 5760, then the beacon edges.
        const std::uint64_t base = static_cast<std::uint64_t>(s) * kSecond;
        w.pulse(base, true);
        w.position(base + 100, longitude, latitude);
        // Seconds beyond the end of `volts` get no analogue message.
        if (static_cast<std::size_t>(s) < volts.size())
            w.analogue(base + 200, 1, volts[static_cast<std::size_t>(s)]);
        w.pulse(base + kSecond / 2, false);
        // Edges within this second, at their fraction of it.
        while (edge < edges.size() && edges[edge] < s + 1) {
            // An edge at 10.75 s lands 0.75 * 11520 = 8640 bytes into second 10. The loop walks
            // `edges` once, so they must be in ascending order.
            const auto at = static_cast<std::uint64_t>((edges[edge] - s) * kSecond);
            // Only edges at offsets 5781 to 11479 are written, clear of the pulse going off and of
            // the next second; an edge elsewhere leaves no message.
            if (at > kSecond / 2 + 20 && at + 40 < kSecond) {
                w.beacon(base + at, true);
                w.beacon(base + at + 20, false);
            }
            // Moves on for an edge that was not written as well, or the loop would not end.
            ++edge;
        }
    }
    return w.bytes();
}

TEST(IndexFile, ARawStreamsLapsCountsAndBeacon) {
    TempFolder folder;
    const std::string path = folder.file("run.bin");
    // Edges in the second half of a second, after the pulse went off.
    librarytest::writeBytes(path, stream(52.5, -1.25, {10.75, 70.5625, 131.875}, 140));

    const IndexResult result = IndexFile(path);
    ASSERT_TRUE(result.ok) << result.error;
    const FileSummary& s = result.summary;
    EXPECT_EQ(s.status, FileStatus::Ok);
    EXPECT_FALSE(s.capture);
    EXPECT_EQ(s.timeSource, session::TimeSource::TimePulse);
    // Three edges bound two laps: 70.5625 - 10.75 = 59.8125 and 131.875 - 70.5625 = 61.3125. The
    // time before the first edge and after the last belongs to no lap.
    ASSERT_EQ(s.laps.size(), 2U);
    EXPECT_NEAR(s.laps[0].duration, 59.8125, 1e-3);
    EXPECT_NEAR(s.laps[1].duration, 61.3125, 1e-3);
    ASSERT_NE(s.bestLap(), nullptr);
    EXPECT_EQ(s.bestLap()->number, 1);
    EXPECT_TRUE(s.hasBeacon);
    // The car stands at one position throughout, so the beacon's place must equal it whatever the
    // time of the edge.
    EXPECT_DOUBLE_EQ(s.beaconLatitude, 52.5);
    EXPECT_DOUBLE_EQ(s.beaconLongitude, -1.25);
    // Each of the three edges is a beacon message on and one off, 6 in all.
    EXPECT_EQ(s.counts[live::code(live::MessageType::LapBeacon)], 6U);
    EXPECT_EQ(s.counts[live::code(live::MessageType::GpsPosition)], 141U);
    EXPECT_EQ(s.size, librarytest::readBytes(path).size());
    // The hash covers the bytes of the file as stored, so it can be worked out here without the
    // indexer.
    ContentHash hash;
    hash.feed(librarytest::readBytes(path));
    EXPECT_EQ(s.hash, hash.hex());
}

// The index and the session the viewer loads must tell the same story of a file.
TEST(IndexFile, AgreesWithTheLoadedSession) {
    TempFolder folder;
    const std::string path = folder.file("sim.k2cap");
    sim::RecordingSettings settings;
    settings.seconds = 250;
    settings.wallClockStartMicros = 1'780'000'000'000'000;
    ASSERT_EQ(sim::WriteRecording(path, settings), "");

    const IndexResult result = IndexFile(path);
    ASSERT_TRUE(result.ok) << result.error;
    const FileSummary& s = result.summary;
    session::Session loaded;
    ASSERT_TRUE(session::LoadSessionFile(path, {}, loaded).ok);

    EXPECT_TRUE(s.capture);
    EXPECT_EQ(s.startMicros, settings.wallClockStartMicros);
    EXPECT_EQ(s.timeSource, loaded.timeSource());
    // Durations and lap times are compared almost to the last bit, so a change to how the index or
    // the session computes them has to be made in both.
    EXPECT_DOUBLE_EQ(s.duration, loaded.duration());
    EXPECT_EQ(s.messages, loaded.stats().totalMessages);
    EXPECT_EQ(s.skippedBytes, loaded.stats().bytesSkipped);
    EXPECT_EQ(s.streamBytes, loaded.stats().streamBytes);
    for (std::size_t type = 0; type < s.counts.size(); ++type) {
        EXPECT_EQ(s.counts[type], loaded.stats().messages[type]) << "type " << type;
    }
    ASSERT_EQ(s.laps.size(), loaded.laps().size());
    // Guards the loops below, which would pass without checking anything if neither side found a
    // lap.
    ASSERT_GE(s.laps.size(), 2U);
    for (std::size_t i = 0; i < s.laps.size(); ++i) {
        EXPECT_EQ(s.laps[i].number, loaded.laps()[i].number);
        EXPECT_DOUBLE_EQ(s.laps[i].start, loaded.laps()[i].start);
        EXPECT_DOUBLE_EQ(s.laps[i].duration, loaded.laps()[i].duration);
    }
    // Sectors as the viewer's lap table times them, from the scan alone.
    engineering::LapTableOptions options;
    // Equal sectors at the default count must match what the indexer uses: two boundaries, so
    // three sectors to a lap.
    options.equalSectors = engineering::kDefaultSectorCount;
    const engineering::LapTableData table = engineering::LapTable(loaded, options);
    ASSERT_EQ(table.sectors.size(), 2U);
    ASSERT_EQ(s.sectorBoundaries, table.sectors);
    ASSERT_EQ(s.sectorTimes.size(), table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        ASSERT_EQ(s.sectorTimes[i].size(), 3U);
        for (std::size_t k = 0; k < 3; ++k) {
            // EXPECT_NEAR fails on NaN, so this also requires every sector of every lap to have a
            // time.
            EXPECT_NEAR(s.sectorTimes[i][k], table.rows[i].sectors[k], 1e-9)
                << "lap " << i + 1 << " sector " << k + 1;
        }
    }
    // The beacon stands on the start line of the simulated circuit.
    const sim::GeoPosition line = sim::Circuit().toGeo(0.0, 0.0);
    ASSERT_TRUE(s.hasBeacon);
    EXPECT_LT(GroundDistance(s.beaconLatitude, s.beaconLongitude, line.latitude, line.longitude),
              30.0);
}

TEST(IndexFile, DamagedAndUnreadableFiles) {
    TempFolder folder;
    const std::string good = folder.file("good.k2cap");
    sim::RecordingSettings settings;
    settings.seconds = 20;
    ASSERT_EQ(sim::WriteRecording(good, settings), "");
    const std::vector<std::uint8_t> bytes = librarytest::readBytes(good);
    // Writes a copy of the good file with one byte altered at `at` and the last `cut` bytes
    // removed. Passing the file's size as `at` alters nothing, which leaves a pure truncation.
    const auto changed = [&](const std::string& name, std::size_t at, std::size_t cut) {
        std::vector<std::uint8_t> copy = bytes;
        if (at < copy.size()) copy[at] ^= 0x55;
        copy.resize(copy.size() - cut);
        librarytest::writeBytes(folder.file(name), copy);
        return folder.file(name);
    };
    // Damage near the start, or a file cut to its first 12 bytes, leaves no messages and gives
    // Damaged. Damage half way, or 7 bytes missing at the end, keeps some messages and gives
    // Partial. A missing file and a folder fail outright, so their status is not compared.
    const struct Case {
        std::string path;
        bool ok;
        FileStatus status;
        bool someMessages;
    } cases[] = {
        {changed("header.k2cap", 20, 0), true, FileStatus::Damaged, false},
        {changed("record.k2cap", bytes.size() / 2, 0), true, FileStatus::Partial, true},
        {changed("torn.k2cap", bytes.size(), 7), true, FileStatus::Partial, true},
        {changed("short.k2cap", bytes.size(), bytes.size() - 12), true, FileStatus::Damaged, false},
        {folder.file("missing.k2cap"), false, FileStatus::Ok, false},
        {folder.path().string(), false, FileStatus::Ok, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const IndexResult result = IndexFile(c.path);
        ASSERT_EQ(result.ok, c.ok) << result.error;
        if (!c.ok) {
            EXPECT_NE(result.error.find(c.path), std::string::npos) << result.error;
            continue;
        }
        EXPECT_EQ(result.summary.status, c.status);
        EXPECT_FALSE(result.summary.reason.empty());
        EXPECT_EQ(result.summary.messages > 0, c.someMessages);
        // Damaged files are hashed too, since the library recognises files by content.
        EXPECT_FALSE(result.summary.hash.empty());
    }
}

TEST(IndexFile, AlarmCrossingsWithChannels) {
    TempFolder folder;
    const std::string path = folder.file("alarms.bin");
    librarytest::writeBytes(path, stream(0, 0, {}, 6, {1.0, 3.0, 3.5, 1.0, 0.2, 0.2}));
    engineering::Channel channel;
    channel.number = 29;  // Channel 1 [V]
    channel.name = "Oil";
    // This polynomial passes the volts through unchanged: the crossing below is expected at 3.0,
    // the reading itself.
    channel.poly = {0.0, 0.0, 1.0, 0.0};
    channel.highAlarm = 2.5;
    channel.lowAlarm = 0.5;
    channel.input = *engineering::FindInput(29);
    engineering::ChannelSet set;
    set.channels.push_back(channel);

    IndexOptions options;
    // The options hold only a pointer, so `set` must outlive the call to IndexFile.
    options.channels = &set;
    options.configHash = "cafe";
    const IndexResult result = IndexFile(path, options);
    ASSERT_TRUE(result.ok) << result.error;
    const FileSummary& s = result.summary;
    EXPECT_TRUE(s.alarmsComputed);
    EXPECT_EQ(s.configHash, "cafe");
    // The volts go 1.0, 3.0, 3.5, 1.0, 0.2, 0.2. Rising to 3.0 passes 2.5 and gives the high
    // alarm, falling to 0.2 passes 0.5 and gives the low one; 3.5 and the second 0.2 stay beyond
    // their limits and add nothing.
    ASSERT_EQ(s.alarms.size(), 2U);
    EXPECT_EQ(s.alarms[0].kind, engineering::AlarmKind::High);
    EXPECT_NEAR(s.alarms[0].value, 3.0, 1e-6);
    EXPECT_EQ(s.alarms[1].kind, engineering::AlarmKind::Low);
    EXPECT_EQ(s.alarms[1].name, "Oil");
    EXPECT_LT(s.alarms[0].time, s.alarms[1].time);

    // Without channels the flag stays false, which tells "not looked for" apart from "no crossings
    // found".
    EXPECT_FALSE(IndexFile(path).summary.alarmsComputed);
}

}  // namespace
