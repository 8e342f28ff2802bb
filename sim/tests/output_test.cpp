// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's outputs: a pseudo-terminal that a reader opens like a serial port, a descriptor
// written in real time that never waits for its listener, and capture files.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "live/scanner.h"
#include "sim/capture.h"
#include "sim/linewriter.h"
#include "sim/ptyunit.h"
#include "sim/serialline.h"

namespace {

struct Received {
    live::ByteVector bytes;
    sim::TypeCounts counts{};
    std::uint64_t messages = 0;
    std::uint64_t skipped = 0;
};

// Reads the slave end until `done` says so and no byte has come for 200 ms.
template <typename Done>
Received readUntil(int fd, Done done) {
    Received received;
    live::StreamScanner scanner;
    const auto onMessage = [&](const live::LiveMessage& m, std::uint64_t) {
        ++received.counts[static_cast<std::size_t>(m.TypeCode)];
    };
    std::uint8_t buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready <= 0) {
            if (done()) break;
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        const live::ByteSpan piece(buffer, static_cast<std::size_t>(n));
        received.bytes.insert(received.bytes.end(), piece.begin(), piece.end());
        scanner.feed(piece, onMessage);
    }
    scanner.finish(onMessage);
    received.messages = scanner.messageCount();
    received.skipped = scanner.skippedBytes();
    return received;
}

enum class Drive { Thread, Timer };

TEST(PtyUnit, ReaderOnTheSlaveGetsTheWholeStream) {
    for (const Drive drive : {Drive::Thread, Drive::Timer}) {
        sim::PtyUnit unit({7, 115200, 0.0});
        ASSERT_TRUE(unit.open()) << unit.error();
        ASSERT_FALSE(unit.slavePath().empty());
        const int reader = ::open(unit.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(reader, 0);

        std::atomic<bool> stopped{false};
        std::thread sender([&] {
            const auto begin = std::chrono::steady_clock::now();
            if (drive == Drive::Thread) {
                EXPECT_TRUE(unit.start());
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                unit.stop();
            } else {
                // As a GUI timer would: pump every few milliseconds.
                while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(1500)) {
                    EXPECT_TRUE(unit.pump());
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                unit.stop();  // finishes the message on the line
            }
            stopped = true;
        });
        const auto begin = std::chrono::steady_clock::now();
        const Received received = readUntil(reader, [&] { return stopped.load(); });
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        sender.join();
        ::close(reader);

        const sim::LineReport report = unit.report();
        EXPECT_EQ(received.skipped, 0U);
        EXPECT_EQ(report.bytesDropped, 0U);
        EXPECT_EQ(received.bytes.size(), report.bytesWritten);
        EXPECT_EQ(received.counts, report.sent);
        EXPECT_EQ(received.messages, report.messages);
        EXPECT_GT(received.messages, 100U);
        // Paced: never faster than the line (11520 bytes a second at 115200 bit/s).
        EXPECT_LE(static_cast<double>(received.bytes.size()), 11520.0 * elapsed + 300.0);
    }
}

// The copy of what was sent (ketra2-sim --save) is exactly what the reader got, noise included.
TEST(PtyUnit, SentCopyIsExactlyWhatTheReaderGot) {
    sim::PtyUnit unit({5, 115200, 0.001});
    live::ByteVector copy;
    unit.setSentCopy(
        [&copy](live::ByteSpan bytes) { copy.insert(copy.end(), bytes.begin(), bytes.end()); });
    ASSERT_TRUE(unit.open()) << unit.error();
    const int reader = ::open(unit.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::atomic<bool> stopped{false};
    std::thread sender([&] {
        EXPECT_TRUE(unit.start());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        unit.stop();
        stopped = true;
    });
    const Received received = readUntil(reader, [&] { return stopped.load(); });
    sender.join();
    ::close(reader);
    EXPECT_GT(unit.report().bytesDamaged, 0U);
    EXPECT_EQ(copy.size(), unit.report().bytesWritten);
    EXPECT_EQ(received.bytes, copy);
}

TEST(PtyUnit, NoisyStreamStillResynchronises) {
    sim::PtyUnit unit({7, 115200, 0.01});
    ASSERT_TRUE(unit.open()) << unit.error();
    const int reader = ::open(unit.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(unit.start());
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        unit.stop();
        stopped = true;
    });
    const Received received = readUntil(reader, [&] { return stopped.load(); });
    stopper.join();
    ::close(reader);
    const sim::LineReport report = unit.report();
    EXPECT_GT(report.bytesDamaged, 0U);
    EXPECT_GT(received.skipped, 0U);
    EXPECT_GT(static_cast<double>(received.messages), 0.8 * static_cast<double>(report.messages));
}

TEST(PtyUnit, ReaderOpeningLateCanStartWithLiveData) {
    const auto unreadAfter = [](bool discard) {
        sim::PtyUnit unit({7, 115200, 0.0});
        EXPECT_TRUE(unit.open()) << unit.error();
        EXPECT_TRUE(unit.start());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // nobody reading
        if (discard) unit.discardUnread();
        unit.stop();  // at most the rest of one message after the discard
        const int reader =
            ::open(unit.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader, 0);
        std::size_t total = 0;
        std::uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
            total += static_cast<std::size_t>(n);
        }
        ::close(reader);
        return total;
    };
    EXPECT_GT(unreadAfter(false), 1000U);  // 0.4 s of the stream is about 2.6 kB
    EXPECT_LT(unreadAfter(true), static_cast<std::size_t>(live::kMaxMessageLength));
}

TEST(PtyUnit, ReaderOpeningAfterADiscardStartsOnAMessageBoundary) {
    // The line is busy about half the time, so some of these discards fall inside a message.
    sim::PtyUnit unit({11, 115200, 0.0});
    ASSERT_TRUE(unit.open()) << unit.error();
    ASSERT_TRUE(unit.start());
    for (int round = 0; round < 8; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 7 * round));  // nobody reading
        unit.discardUnread();
        const int reader = ::open(unit.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        // A tenth of a second of the live stream; a message cut by the end of it is not counted.
        live::StreamScanner scanner;
        const auto begin = std::chrono::steady_clock::now();
        std::uint8_t buffer[4096];
        while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(100)) {
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n <= 0) break;
            scanner.feed(live::ByteSpan(buffer, static_cast<std::size_t>(n)),
                         [](const live::LiveMessage&, std::uint64_t) {});
        }
        ::close(reader);
        EXPECT_EQ(scanner.skippedBytes(), 0U) << "round " << round;
        EXPECT_GT(scanner.messageCount(), 10U) << "round " << round;
    }
    unit.stop();
}

TEST(LineWriter, DropsWhatTheLineWillNotTakeAndReportsWriteErrors) {
    // A pipe of one page nobody reads: the writer goes on at line speed and counts the rest.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096), 0);
    {
        sim::LineWriter writer({7, 115200, 0.0}, pipeFds[1]);
        const std::atomic<bool> never{false};
        EXPECT_TRUE(writer.run(1.0, never));
        const sim::LineReport report = writer.report();
        EXPECT_LE(report.bytesWritten, 4096U);
        EXPECT_GT(report.bytesDropped, 0U);
        EXPECT_TRUE(writer.error().empty());
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    // Descriptors that refuse writes: pumping stops at the first failure and says why.
    struct Case {
        const char* path;
        int flags;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/null", O_RDONLY, "Bad file descriptor"},
        {"/dev/full", O_WRONLY, "No space left"},
    };
    for (const Case& c : cases) {
        const int fd = ::open(c.path, c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.path;
        sim::LineWriter failing({7, 115200, 0.0}, fd);
        bool failed = false;
        for (int i = 0; i < 100 && !failed; ++i) {
            failed = !failing.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(failed) << c.path;
        EXPECT_NE(failing.error().find(c.reason), std::string::npos) << failing.error();
        EXPECT_FALSE(failing.pump()) << c.path;  // and stays stopped
        const std::atomic<bool> never{false};
        EXPECT_FALSE(failing.run(1.0, never)) << c.path;
        ::close(fd);
    }
}

// --device: a terminal set to raw 8N1 at the speed, carrying the stream paced for that speed
// (here the slave end of a pseudo-terminal stands in for the serial port).
TEST(SerialLine, SetsRaw8N1AndCarriesTheStream) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string path = ::ptsname(master);

    std::string error;
    EXPECT_EQ(sim::OpenSerialLine(path, 12345, error), -1);
    EXPECT_NE(error.find("12345"), std::string::npos) << error;
    EXPECT_EQ(sim::OpenSerialLine("/dev/null", 9600, error), -1);
    EXPECT_NE(error.find("not a serial port"), std::string::npos) << error;

    const int fd = sim::OpenSerialLine(path, 57600, error);
    ASSERT_GE(fd, 0) << error;
    termios settings{};
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0U);
    EXPECT_EQ(settings.c_oflag & OPOST, 0U);  // no newline translation on the way out
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B57600));

    {
        sim::LineWriter writer({5, 57600, 0.0}, fd);
        const std::atomic<bool> never{false};
        ASSERT_TRUE(writer.run(0.6, never)) << writer.error();
        const sim::LineReport report = writer.report();
        ::tcdrain(fd);
        ::close(fd);
        const Received received = readUntil(master, [] { return true; });
        EXPECT_EQ(received.skipped, 0U);
        EXPECT_EQ(received.counts, report.sent);
        EXPECT_EQ(received.bytes.size(), report.bytesWritten);
        EXPECT_GT(received.messages, 50U);
    }
    ::close(master);
}

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("sim_capture_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

live::ByteVector readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CaptureTest, FileHoldsExactlyTheMessagesReported) {
    const auto path = m_dir / "cap.bin";
    {
        std::ofstream old(path);
        old << "an earlier capture";
    }
    const sim::CaptureResult result = sim::WriteCapture(path.string(), {7, 115200, 0.0}, 12.5);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.interrupted);
    const live::ByteVector bytes = readFile(path);
    EXPECT_EQ(bytes.size(), result.bytes);

    live::StreamScanner scanner;
    sim::TypeCounts counts{};
    scanner.feed(bytes, [&](const live::LiveMessage& m, std::uint64_t) {
        ++counts[static_cast<std::size_t>(m.TypeCode)];
    });
    scanner.finish([](const live::LiveMessage&, std::uint64_t) {});
    EXPECT_EQ(scanner.skippedBytes(), 0U);
    EXPECT_EQ(counts, result.sent);
    EXPECT_EQ(scanner.messageCount(), result.messages);
    EXPECT_EQ(result.sent[13], 13U + 13U + 250U);  // 13 pulses on and off, 20 a second between
    EXPECT_EQ(result.seconds, 12.5);

    // Only the capture is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir),
                            std::filesystem::directory_iterator()),
              1);
    // The same seed gives the same file.
    const auto again = m_dir / "again.bin";
    ASSERT_TRUE(sim::WriteCapture(again.string(), {7, 115200, 0.0}, 12.5).ok);
    EXPECT_EQ(readFile(again), bytes);
}

TEST_F(CaptureTest, FailureLeavesNothingBehind) {
    const auto missing = m_dir / "no such folder" / "cap.bin";
    const sim::CaptureResult result = sim::WriteCapture(missing.string(), {7, 115200, 0.0}, 1.0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no such folder"), std::string::npos) << result.error;

    const sim::CaptureResult negative =
        sim::WriteCapture((m_dir / "x.bin").string(), {7, 115200, 0.0}, -1.0);
    EXPECT_FALSE(negative.ok);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "x.bin"));
}

TEST_F(CaptureTest, InterruptedCaptureStillLeavesAConsistentFile) {
    const auto path = m_dir / "cap.bin";
    const std::atomic<bool> interrupted{true};
    const sim::CaptureResult result =
        sim::WriteCapture(path.string(), {7, 115200, 0.0}, 100.0, &interrupted);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(readFile(path).size(), result.bytes);
    EXPECT_EQ(result.seconds, 0.0);  // the time reached, not the time asked for
}

// A link is followed and stays a link; a device that takes nothing gives the system's reason
// (a node like /dev/full made in the test folder, so that a fault cannot replace the real one).
TEST_F(CaptureTest, LinksAreKeptAndWriteErrorsGiveTheReason) {
    std::filesystem::create_symlink("real.bin", m_dir / "link.bin");
    ASSERT_TRUE(sim::WriteCapture((m_dir / "link.bin").string(), {7, 115200, 0.0}, 2.0).ok);
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir / "link.bin"));
    EXPECT_GT(std::filesystem::file_size(m_dir / "real.bin"), 0U);

    const auto full = m_dir / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    const sim::CaptureResult result = sim::WriteCapture(full.string(), {7, 115200, 0.0}, 2.0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cannot write \"" + full.string() + "\": No space left on device");
    EXPECT_TRUE(std::filesystem::is_character_file(full));
}

}  // namespace
