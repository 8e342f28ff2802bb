// SPDX-License-Identifier: GPL-3.0-or-later
// The status line's text from its figures, and the link figures counted from a stream.
#include "live_ui/statusline.h"
#include "live/encoder.h"

#include <gtest/gtest.h>

#include "session/session.h"
#include "sim/generator.h"
#include "sim/noiseinjector.h"

namespace monitor {
namespace {

using live::ByteVector;

TEST(StatusText, SaysWhatTheFiguresSay) {
    const auto facts = [](auto change) {
        StatusFacts f;
        f.link = "/dev/ttyUSB0, 115200 bit/s";
        f.bytesPerSecond = 11520.4;
        f.messagesPerSecond = 1523.6;
        f.skippedBytes = 7;
        f.sinceLastMessage = 0.05;
        change(f);
        return f;
    };
    struct Case {
        StatusFacts facts;
        std::string expected;
    } cases[] = {
        {facts([](StatusFacts&) {}),
         "/dev/ttyUSB0, 115200 bit/s | 11520 B/s | 1524 msg/s | 7 skipped | 0 rejected\n0 laps"},
        {facts([](StatusFacts& f) { f.rejectedSamples = 12; }),
         "/dev/ttyUSB0, 115200 bit/s | 11520 B/s | 1524 msg/s | 7 skipped | 12 rejected\n0 laps"},
        {facts([](StatusFacts& f) {
             f.link = "No connection, retrying";
             f.bytesPerSecond = 0;
             f.messagesPerSecond = 0;
             f.sinceLastMessage = 12.7;
         }),
         "No connection, retrying | 0 B/s | 0 msg/s | 7 skipped | 0 rejected\n0 laps | last "
         "message 12 s ago"},
        {facts([](StatusFacts& f) { f.sinceLastMessage.reset(); }),
         "/dev/ttyUSB0, 115200 bit/s | 11520 B/s | 1524 msg/s | 7 skipped | 0 rejected\n0 laps | "
         "no message "
         "yet"},
        // Under a second of quiet is not mentioned; from one second on it is.
        {facts([](StatusFacts& f) { f.sinceLastMessage = 0.99; }),
         "/dev/ttyUSB0, 115200 bit/s | 11520 B/s | 1524 msg/s | 7 skipped | 0 rejected\n0 laps"},
        {facts([](StatusFacts& f) { f.sinceLastMessage = 1.0; }),
         "/dev/ttyUSB0, 115200 bit/s | 11520 B/s | 1524 msg/s | 7 skipped | 0 rejected\n0 laps | "
         "last message 1 "
         "s "
         "ago"},
        {facts([](StatusFacts& f) {
             f.link = "Replay: run.k2cap, 4x";
             f.endOfFile = true;
             f.laps = 3;
             f.lastLapSeconds = 95.324;
         }),
         "Replay: run.k2cap, 4x, end of file | 11520 B/s | 1524 msg/s | 7 skipped | 0 rejected\n3 "
         "laps, "
         "last 1:35.324"},
        {facts([](StatusFacts& f) {
             f.laps = 1;
             f.lastLapSeconds = 61.0;
             f.recording = true;
             f.recordingName = "ketra2-2026-12-16-051930.k2cap";
             f.recordingSeconds = 42.9;
             f.recordingBytes = 486123;
         }),
         "/dev/ttyUSB0, 115200 bit/s | 11520 B/s | 1524 msg/s | 7 skipped | 0 rejected\n1 lap, "
         "last 1:01.000 "
         "| REC ketra2-2026-12-16-051930.k2cap 0:42 486 kB"},
        {facts([](StatusFacts& f) {
             f.recordingName = "a.k2cap";
             f.recordingError = "cannot write \"a.k2cap\": No space left on device";
         }),
         "/dev/ttyUSB0, 115200 bit/s | 11520 B/s | 1524 msg/s | 7 skipped | 0 rejected\n0 laps | "
         "Recording "
         "stopped: cannot write \"a.k2cap\": No space left on device"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusText(c.facts), c.expected);
}

TEST(StatusText, TimesAndSizes) {
    EXPECT_EQ(LapTimeText(95.324), "1:35.324");
    EXPECT_EQ(LapTimeText(59.9996), "1:00.000");  // rounded before it is split
    EXPECT_EQ(LapTimeText(3725.0), "1:02:05");
    EXPECT_EQ(ElapsedText(0.4), "0:00");
    EXPECT_EQ(ElapsedText(3599.9), "59:59");
    EXPECT_EQ(ElapsedText(36000.0), "10:00:00");
    EXPECT_EQ(SizeText(999), "999 B");
    EXPECT_EQ(SizeText(486123), "486 kB");
    EXPECT_EQ(SizeText(12400000), "12.4 MB");
    EXPECT_EQ(SizeText(3210000000ULL), "3.21 GB");
}

// A stream with the time pulse rising every `pulseBytes` bytes of filler and the lap beacon
// rising at the given pulse counts (both fall in the message after they rise).
ByteVector pulsedStream(int seconds, std::size_t fillerPerSecond, std::vector<double> beaconAt) {
    ByteVector out;
    for (int s = 0; s < seconds; ++s) {
        live::EncodeFlag(out, 13, true);
        live::EncodeFlag(out, 13, false);
        for (std::size_t i = 0; i < fillerPerSecond; ++i) {
            for (const double at : beaconAt) {
                if (s == static_cast<int>(at) &&
                    i ==
                        static_cast<std::size_t>((at - s) * static_cast<double>(fillerPerSecond))) {
                    live::EncodeFlag(out, 12, true);
                    live::EncodeFlag(out, 12, false);
                }
            }
            live::EncodeAccelerations(out, 0.1, 0.2);
        }
    }
    return out;
}

TEST(LinkMeter, LapsTimedByTheUnitsPulseWhateverTheReadTimes) {
    // Beacon at 1.5 s and 4.0 s of the unit's clock: one complete lap of 2.5 s; the reads come
    // at an irregular pace that says otherwise.
    const ByteVector stream = pulsedStream(6, 100, {1.5, 4.0});
    for (const std::size_t chunk : {1UL, 7UL, 80UL, 4096UL}) {
        LinkMeter meter;
        double readTime = 0.0;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - at);
            readTime += (at / chunk) % 3 == 0 ? 0.001 : 0.05;
            meter.feed(live::ByteSpan(stream.data() + at, n), readTime);
        }
        EXPECT_EQ(meter.completeLaps(), 1) << chunk;
        ASSERT_TRUE(meter.lastLapSeconds()) << chunk;
        EXPECT_NEAR(*meter.lastLapSeconds(), 2.5, 0.02) << chunk;
        EXPECT_EQ(meter.bytes(), stream.size());
        EXPECT_EQ(meter.skippedBytes(), 0U);
    }
}

TEST(LinkMeter, ALineBreakRestartsThePulseCountAndEndsTheCutMessage) {
    // Seconds 0 to 2 and 7 to 9 of the unit arrive, 10 reads a second; the line is away in
    // between. The lap from the beacon at 1.5 s to the one at 8.0 s took 6.5 s: the pulses of
    // the lost seconds were never counted, so it is timed by the reads.
    const auto second = [](int s) {
        return pulsedStream(1, 100,
                            s == 1   ? std::vector<double>{0.5}
                            : s == 8 ? std::vector<double>{0.0}
                                     : std::vector<double>{});
    };
    LinkMeter meter;
    const auto feedSecond = [&](int s) {
        const ByteVector bytes = second(s);
        const std::size_t piece = bytes.size() / 10 + 1;
        for (std::size_t at = 0, k = 1; at < bytes.size(); at += piece, ++k) {
            meter.feed(live::ByteSpan(bytes).subspan(at, std::min(piece, bytes.size() - at)),
                       s + 0.1 * static_cast<double>(k));
        }
    };
    for (int s = 0; s <= 2; ++s) feedSecond(s);
    ByteVector cut;
    live::EncodeAccelerations(cut, 0.1, 0.2);
    meter.feed(live::ByteSpan(cut).first(4), 3.0);  // a message cut by the break
    meter.restartStream();
    EXPECT_EQ(meter.skippedBytes(), 4U);
    for (int s = 7; s <= 9; ++s) feedSecond(s);
    EXPECT_EQ(meter.skippedBytes(), 4U);
    EXPECT_EQ(meter.completeLaps(), 1);
    ASSERT_TRUE(meter.lastLapSeconds());
    EXPECT_NEAR(*meter.lastLapSeconds(), 6.5, 0.11);
}

TEST(LinkMeter, WithoutAPulseLapsAreTimedByTheReads) {
    ByteVector first, second, third;
    live::EncodeFlag(first, 12, true);  // the beacon at the first message: lap 1 starts
    live::EncodeFlag(second, 12, false);
    live::EncodeFlag(third, 12, true);
    LinkMeter meter;
    meter.feed(first, 10.0);
    meter.feed(second, 20.0);
    EXPECT_EQ(meter.completeLaps(), 0);
    EXPECT_FALSE(meter.lastLapSeconds());
    meter.feed(third, 72.25);
    EXPECT_EQ(meter.completeLaps(), 1);
    // As in the session of a recording of these reads: each edge's time interpolated by its
    // offset between the reads' last bytes (2 at 10 s, 5 at 20 s, 8 at 72.25 s), the first
    // extrapolated from the first two reads.
    const double start = 10.0 - 2.0 * (20.0 - 10.0) / 3.0;
    const double end = 20.0 + 1.0 * (72.25 - 20.0) / 3.0;
    EXPECT_NEAR(*meter.lastLapSeconds(), end - start, 1e-9);
}

TEST(LinkMeter, RatesOverTheLastSecondAndTheQuietLine) {
    ByteVector message;
    live::EncodeAccelerations(message, 0.1, 0.2);  // 6 bytes
    LinkMeter meter;
    EXPECT_EQ(meter.bytesPerSecond(0.0), 0.0);
    EXPECT_FALSE(meter.lastMessageAt());
    // 20 reads a second of 10 messages each, for 3 s.
    for (int i = 1; i <= 60; ++i) {
        ByteVector read;
        for (int m = 0; m < 10; ++m) read.insert(read.end(), message.begin(), message.end());
        meter.feed(read, i * 0.05);
    }
    EXPECT_NEAR(meter.messagesPerSecond(3.0), 200.0, 1e-9);
    EXPECT_NEAR(meter.bytesPerSecond(3.0), 1200.0, 1e-9);
    EXPECT_DOUBLE_EQ(*meter.lastMessageAt(), 3.0);
    // Bytes that hold no message count as bytes and as skipped, not as a message.
    meter.feed(ByteVector(5, 0), 3.05);
    EXPECT_EQ(meter.skippedBytes(), 5U);
    EXPECT_DOUBLE_EQ(*meter.lastMessageAt(), 3.0);
    // Quiet for two seconds: nothing came in the last one.
    EXPECT_EQ(meter.messagesPerSecond(5.5), 0.0);
    EXPECT_EQ(meter.bytesPerSecond(5.5), 0.0);
}

// The status line counts the samples that the session of the same bytes rejects: read as a
// serial line delivers them (115200 bit/s, a read every 20 ms), a simulated noisy line.
TEST(LinkMeter, CountsWhatItsSessionRejects) {
    for (const auto& [seed, noise] : {std::pair{4, 0.001}, std::pair{6, 0.01}}) {
        SCOPED_TRACE(seed);
        ByteVector bytes;
        sim::Generator generator(static_cast<std::uint64_t>(seed), 115200);
        while (static_cast<double>(generator.nextDue()) < 120e6) generator.next(bytes);
        sim::NoiseInjector(noise, static_cast<std::uint64_t>(seed)).damage(bytes);

        LinkMeter meter;
        constexpr std::size_t kRead = 230;  // 20 ms at 11520 bytes a second
        double t = 0.0;
        for (std::size_t at = 0; at < bytes.size(); at += kRead) {
            t += 0.02;
            const std::size_t n = std::min(kRead, bytes.size() - at);
            meter.feed(live::ByteSpan(bytes.data() + at, n), t);
        }
        meter.settle(t + 1.0);
        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        const session::Session s = builder.finish(115200);
        ASSERT_GT(s.stats().totalRejected, 0U);
        EXPECT_EQ(meter.rejectedSamples(), s.stats().totalRejected);
    }
}

}  // namespace
}  // namespace monitor
