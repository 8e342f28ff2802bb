// SPDX-License-Identifier: GPL-3.0-or-later
// Opening files: captures and raw streams load; damaged, foreign, empty and missing files are
// refused with a message naming the file and the reason; a torn tail loads with a warning.

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "viewer/loader.h"

namespace {

using viewer_test::SimFiles;
using viewer_test::WriteBytes;

// Each test hands LoadFile a path and judges the LoadedFile that comes back: its session, error,
// warning and the flags ioError, damaged and cancelled. The inputs are the capture and raw stream
// that SimFiles makes once per run, damaged or shortened copies of that capture written to a
// temporary folder, and a FIFO for loads that must wait. The first test walks a table of these
// rows, where a null errorHas means a session is expected. Later tests follow the progress
// callback and set the cancel flag before a load, from within its callback or from another thread.
struct Case {
    const char* name;
    QString path;
    bool ok;
    bool ioError;
    const char* errorHas;    // in the error, besides the path; nullptr: no error
    const char* warningHas;  // nullptr: no warning
};

TEST(Loader, OpensCapturesAndRawStreamsAndRefusesWhatIsNot) {
    const auto& files = SimFiles();
    QTemporaryDir dir;
    const QByteArray capture = viewer_test::ReadAll(files.capture);
    // The size matters below: the middle byte has to lie well past the header, with enough records
    // before it to leave over 1000 Speed samples.
    ASSERT_GT(capture.size(), 100000);

    QByteArray badHeader = capture;
    badHeader[20] = static_cast<char>(badHeader[20] ^ 0x40);  // inside the header, under its CRC
    QByteArray badRecord = capture;
    // One flipped bit halfway through still counts as a load: the row expects a session with a
    // warning, not a refusal.
    badRecord[capture.size() / 2] = static_cast<char>(badRecord[capture.size() / 2] ^ 0x01);
    QByteArray foreign(200000, '\0');
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(5);
    for (char& byte : foreign) byte = static_cast<char>(random.bounded(256));
    QByteArray text;
    while (text.size() < 50000) text += "Lap,Start [s],Lap Time [s]\n1,12.5,81.25\n";

    // ioError is true just for the missing file and the folder, where nothing could be read. Files
    // that were read but hold the wrong content are refused with ioError false.
    const std::vector<Case> cases = {
        {"capture", files.capture, true, false, nullptr, nullptr},
        {"raw stream", files.raw, true, false, nullptr, nullptr},
        {"torn tail", WriteBytes(dir, "torn.k2cap", capture.left(capture.size() - 7)), true, false,
         nullptr, "last"},
        {"damaged record", WriteBytes(dir, "record.k2cap", badRecord), true, false, nullptr,
         "damaged record"},
        {"damaged header", WriteBytes(dir, "header.k2cap", badHeader), false, false,
         "damaged capture header", nullptr},
        {"random bytes", WriteBytes(dir, "noise.bin", foreign), false, false, "neither a capture",
         nullptr},
        {"a text file", WriteBytes(dir, "laps.csv", text), false, false, "neither a capture",
         nullptr},
        {"empty", WriteBytes(dir, "empty.k2cap", {}), false, false, "empty", nullptr},
        {"missing", dir.filePath("missing.k2cap"), false, true, "cannot open", nullptr},
        {"a folder", dir.path(), false, true, "folder", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // WriteBytes returns an empty path when it cannot write. Stopping here keeps a failed
        // setup from passing for a refusal by the loader.
        ASSERT_FALSE(c.path.isEmpty());
        const viewer::LoadedFile loaded = viewer::LoadFile(c.path);
        EXPECT_EQ(loaded.ok(), c.ok);
        EXPECT_EQ(loaded.ioError, c.ioError);
        EXPECT_FALSE(loaded.cancelled);
        if (c.errorHas == nullptr) {
            EXPECT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
            // An assertion that ends the test, because the next line dereferences the session.
            ASSERT_NE(loaded.session, nullptr);
            EXPECT_GT(loaded.session->series(live::Quantity::Speed).size(), 1000u);
        } else {
            EXPECT_EQ(loaded.session, nullptr);
            EXPECT_TRUE(loaded.error.contains(c.path)) << loaded.error.toStdString();
            EXPECT_TRUE(loaded.error.contains(QLatin1String(c.errorHas)))
                << loaded.error.toStdString();
        }
        if (c.warningHas == nullptr) {
            EXPECT_TRUE(loaded.warning.isEmpty()) << loaded.warning.toStdString();
        } else {
            EXPECT_TRUE(loaded.warning.contains(c.path)) << loaded.warning.toStdString();
            EXPECT_TRUE(loaded.warning.contains(QLatin1String(c.warningHas)))
                << loaded.warning.toStdString();
        }
    }
}

TEST(Loader, CaptureAndRawStreamGiveTheSameValuesAndProgressReachesTheEnd) {
    const auto& files = SimFiles();
    std::vector<double> shares;
    // The callback appends to a plain vector without a lock, so the test relies on the calls
    // coming one at a time and none after LoadFile returns.
    const viewer::LoadedFile capture =
        viewer::LoadFile(files.capture, [&](double share) { shares.push_back(share); });
    const viewer::LoadedFile raw = viewer::LoadFile(files.raw);
    ASSERT_TRUE(capture.ok() && raw.ok());
    EXPECT_EQ(capture.session->stats().totalMessages, raw.session->stats().totalMessages);
    const auto a = capture.session->series(live::Quantity::Channel1);
    const auto b = raw.session->series(live::Quantity::Channel1);
    // The sizes must match before the loop, which indexes both series by the length of the first.
    ASSERT_EQ(a.size(), b.size());
    // Samples 0, 97, 194 and so on are compared exactly: both files carry the same stream bytes,
    // so no rounding difference is allowed for.
    for (std::size_t i = 0; i < a.size(); i += 97) EXPECT_EQ(a.value(i), b.value(i));
    ASSERT_FALSE(shares.empty());
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
}

// The progress of one load: it rises through the read to kReadShare and on through the steps
// after the last read (times, laps, marks: most of them on the bar as they go) to 1 at the end,
// never back; a cancel during those steps is still heard.
TEST(Loader, ProgressRisesThroughTheReadAndTheStepsAfterItToTheEnd) {
    std::vector<double> shares;
    const viewer::LoadedFile loaded =
        viewer::LoadFile(SimFiles().capture, [&](double share) { shares.push_back(share); });
    ASSERT_TRUE(loaded.ok());
    ASSERT_FALSE(shares.empty());
    // The interval leaves out its lower bound and includes its upper one. A report of exactly
    // kReadShare therefore counts as reading and not as a later step, and an upper bound of 0.999
    // keeps the final 1 out.
    const auto count = [&shares](double above, double atMost) {
        return std::ranges::count_if(
            shares, [=](double share) { return share > above && share <= atMost; });
    };
    // The conditions are worked out while the array is built, so the loop reports each one that
    // fails by name instead of stopping at the first.
    const struct {
        const char* what;
        bool holds;
    } checks[] = {
        {"never goes back", std::ranges::is_sorted(shares)},
        {"reports while reading", count(0.0, viewer::kReadShare) >= 1},
        {"the read ends at its share", std::ranges::count(shares, viewer::kReadShare) >= 1},
        {"several reports after the read", count(viewer::kReadShare, 0.999) >= 5},
        {"the steps after the read cover most of their share",
         count(viewer::kReadShare, viewer::kReadShare + 0.1) >= 1 && count(0.9, 0.999) >= 1},
        {"ends at 1", shares.back() == 1.0},
    };
    for (const auto& check : checks) EXPECT_TRUE(check.holds) << check.what;

    std::atomic<bool> cancel{false};
    const viewer::LoadedFile cancelled = viewer::LoadFile(
        SimFiles().capture,
        [&cancel](double share) {
            // The flag is raised only once the read is over, so the load can end as cancelled only
            // if the later steps look at it too.
            if (share > viewer::kReadShare + 0.1) cancel = true;
        },
        &cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.ok());
}

// A capture with no complete record says why, in the reader's words, not "neither a capture".
TEST(Loader, KeepsTheReadersReason) {
    const QByteArray capture = viewer_test::ReadAll(SimFiles().capture);
    // The header is 30 bytes plus the name, so a 10-byte name puts the first record at byte 40.
    // The cast keeps a length above 127 from turning negative where char is signed.
    const int headerEnd = 30 + static_cast<unsigned char>(capture[24]);  // the device name's length
    QTemporaryDir dir;
    QByteArray firstBad = capture;
    // The flipped byte lies 20 bytes into the first record, yet the message must give headerEnd,
    // where that record starts.
    firstBad[headerEnd + 20] = static_cast<char>(firstBad[headerEnd + 20] ^ 0x01);
    const struct {
        const char* name;
        QByteArray bytes;
        QString reason;
        // True only for altered bytes; a file that merely stops early is not reported as damaged.
        bool damaged;
    } cases[] = {
        {"header only", capture.left(headerEnd), QStringLiteral("without a record"), false},
        {"first record damaged", firstBad,
         QStringLiteral("damaged record at byte %1").arg(headerEnd), true},
        {"first record torn", capture.left(headerEnd + 40), QStringLiteral("incomplete"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            WriteBytes(dir, QLatin1String(c.name) + QStringLiteral(".k2cap"), c.bytes);
        const viewer::LoadedFile loaded = viewer::LoadFile(path);
        EXPECT_FALSE(loaded.ok());
        EXPECT_FALSE(loaded.ioError);
        EXPECT_EQ(loaded.damaged, c.damaged);
        EXPECT_TRUE(loaded.error.contains(path)) << loaded.error.toStdString();
        EXPECT_TRUE(loaded.error.contains(c.reason)) << loaded.error.toStdString();
        EXPECT_FALSE(loaded.error.contains(QLatin1String("neither"))) << loaded.error.toStdString();
    }
}

// Cancel ends a load that waits for a FIFO's writer, and one whose writer sends nothing.
TEST(Loader, CancelEndsALoadWaitingOnAFifo) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a silent writer" : "no writer");
        int writeEnd = -1;
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        viewer::LoadedFile loaded;
        std::thread load([&] {
            // The thread writes loaded without a lock, so the test reads it only after the join;
            // done is the one thing polled meanwhile.
            loaded = viewer::LoadFile(fifo, {}, &cancel);
            done = true;
        });
        // Opening a FIFO for writing blocks until a reader has it open, so this also waits for the
        // load to reach the FIFO.
        if (writer) writeEnd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(done.load());
        cancel = true;
        // The bounded wait turns an unheard cancel into a reported failure, where joining at once
        // could hang the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(done.load()) << "still waiting after Cancel";
        // Closing the last write end gives a blocked read its end of file; opening and closing a
        // new one releases a reader still blocked in its open.
        if (!done) {
            // Let the load end so that the test can: every writer gone.
            if (writeEnd >= 0) ::close(writeEnd);
            // Marks the descriptor as closed, so that it is not closed again after the join.
            writeEnd = -1;
            const int unblock = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            ::close(unblock);
        }
        load.join();
        // The write end stays open until the load has ended, so a silent writer's end of file
        // cannot be what stopped it.
        if (writeEnd >= 0) ::close(writeEnd);
        EXPECT_TRUE(loaded.cancelled);
    }
}

TEST(Loader, ACancelledLoadGivesNoSessionAndNoError) {
    // Set before the load starts, so the outcome does not depend on timing. A cancel is told by
    // its own flag, and the error stays empty.
    const std::atomic<bool> cancel{true};
    const viewer::LoadedFile loaded = viewer::LoadFile(SimFiles().capture, {}, &cancel);
    EXPECT_TRUE(loaded.cancelled);
    EXPECT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error.isEmpty());
}

}  // namespace
