// SPDX-License-Identifier: GPL-3.0-or-later
// Opening files: captures and raw streams load; damaged, foreign, empty and missing files are
// refused with a message naming the file and the reason; a torn tail loads with a warning.

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>

#include <atomic>
#include <vector>

#include "fixtures.h"
#include "viewer/loader.h"

namespace {

using viewer_test::SimFiles;
using viewer_test::WriteBytes;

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
    ASSERT_GT(capture.size(), 100000);

    QByteArray badHeader = capture;
    badHeader[20] = static_cast<char>(badHeader[20] ^ 0x40);  // inside the header, under its CRC
    QByteArray badRecord = capture;
    badRecord[capture.size() / 2] = static_cast<char>(badRecord[capture.size() / 2] ^ 0x01);
    QByteArray foreign(200000, '\0');
    QRandomGenerator random(5);
    for (char& byte : foreign) byte = static_cast<char>(random.bounded(256));
    QByteArray text;
    while (text.size() < 50000) text += "Lap,Start [s],Lap Time [s]\n1,12.5,81.25\n";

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
        ASSERT_FALSE(c.path.isEmpty());
        const viewer::LoadedFile loaded = viewer::LoadFile(c.path);
        EXPECT_EQ(loaded.ok(), c.ok);
        EXPECT_EQ(loaded.ioError, c.ioError);
        EXPECT_FALSE(loaded.cancelled);
        if (c.errorHas == nullptr) {
            EXPECT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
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
    const viewer::LoadedFile capture =
        viewer::LoadFile(files.capture, [&](double share) { shares.push_back(share); });
    const viewer::LoadedFile raw = viewer::LoadFile(files.raw);
    ASSERT_TRUE(capture.ok() && raw.ok());
    EXPECT_EQ(capture.session->stats().totalMessages, raw.session->stats().totalMessages);
    const auto a = capture.session->series(live::Quantity::Channel1);
    const auto b = raw.session->series(live::Quantity::Channel1);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); i += 97) EXPECT_EQ(a.value(i), b.value(i));
    ASSERT_FALSE(shares.empty());
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
}

TEST(Loader, ACancelledLoadGivesNoSessionAndNoError) {
    const std::atomic<bool> cancel{true};
    const viewer::LoadedFile loaded = viewer::LoadFile(SimFiles().capture, {}, &cancel);
    EXPECT_TRUE(loaded.cancelled);
    EXPECT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error.isEmpty());
}

}  // namespace
