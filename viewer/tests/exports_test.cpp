// SPDX-License-Identifier: GPL-3.0-or-later
// The exports as plain functions: the range of a CSV request, the wide table written whole or
// not at all, the picture size of the command line, and --export-png end to
// end with its exit statuses.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>

#include <cmath>

#include "config/defaults.h"
#include "fixtures.h"
#include "channels/channels.h"
#include "plot/plotview.h"
#include "viewer/exports.h"
#include "viewer/loader.h"
#include "viewer/sessiondocument.h"

namespace {

using viewer_test::SimFiles;

TEST(Exports, SizeOfTheCommandLine) {
    struct SizeCase {
        const char* text;
        bool ok;
        int w;
        int h;
    };
    const SizeCase sizes[] = {
        {"1600x900", true, 1600, 900},
        {" 800 X 450 ", true, 800, 450},
        {"16x16", true, 16, 16},
        {"15x100", false, 0, 0},
        {"1600x0", false, 0, 0},
        {"1600", false, 0, 0},
        {"x900", false, 0, 0},
        {"-5x10", false, 0, 0},
        {"20000x100", false, 0, 0},
        {"1600x900x2", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.text);
        QSize size(1, 1);
        EXPECT_EQ(viewer::ParseSize(QString::fromLatin1(c.text), size), c.ok);
        if (c.ok) {
            EXPECT_EQ(size, QSize(c.w, c.h));
        }
    }
}

TEST(Exports, CsvRangeOfTheSessionALapAndTheRangeShown) {
    const viewer::LoadedFile loaded = viewer::LoadFile(SimFiles().capture);
    ASSERT_TRUE(loaded.ok());
    const session::Session& s = *loaded.session;
    ASSERT_GE(s.lapStarts().size(), 2u);
    const auto range = [&](viewer::CsvScope scope, int lap, double t0, double t1) {
        return viewer::CsvRange(s, {scope, lap, t0, t1, 50.0});
    };
    const auto whole = range(viewer::CsvScope::Session, 0, 0, 0);
    EXPECT_EQ(whole.start, 0.0);
    EXPECT_EQ(whole.end, s.duration());
    const auto lap1 = range(viewer::CsvScope::Lap, 1, 0, 0);
    EXPECT_EQ(lap1.start, s.lapStarts()[0]);
    EXPECT_EQ(lap1.end, s.lapStarts()[1]);
    EXPECT_FALSE(lap1.endIncluded);
    const auto missing = range(viewer::CsvScope::Lap, 99, 0, 0);
    EXPECT_GT(missing.start, missing.end);
    // The range shown is limited to the session (a view zoomed out past its ends).
    const auto shown = range(viewer::CsvScope::Shown, 0, -30.0, s.duration() + 30.0);
    EXPECT_EQ(shown.start, 0.0);
    EXPECT_EQ(shown.end, s.duration());
    const auto part = range(viewer::CsvScope::Shown, 0, 10.0, 20.0);
    EXPECT_EQ(part.start, 10.0);
    EXPECT_EQ(part.end, 20.0);
}

TEST(Exports, WideCsvFileIsTheSessionTableOrNothing) {
    const viewer::LoadedFile loaded = viewer::LoadFile(SimFiles().capture);
    ASSERT_TRUE(loaded.ok());
    QTemporaryDir dir;
    session::WideOptions options;
    options.rate = 10.0;
    options.range = {10.0, 20.0, true};
    options.columns = {live::Quantity::Speed, live::Quantity::Channel1};
    const QString path = dir.filePath(QStringLiteral("lap.csv"));
    const viewer::FileResult written = viewer::WriteWideCsvFile(*loaded.session, options, path);
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    EXPECT_EQ(written.rows, 101u);
    session::StringTextSink expected;
    ASSERT_TRUE(session::WriteWideCsv(*loaded.session, options, expected).ok);
    EXPECT_EQ(viewer_test::ReadAll(path).toStdString(), expected.text());
    EXPECT_TRUE(expected.text().starts_with("Time [s],Lap,Speed [m/s],Channel 1 [V]\n"));

    // A file in a folder that does not exist: a message naming it, nothing written.
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/x.csv"));
    const viewer::FileResult failed = viewer::WriteWideCsvFile(*loaded.session, options, nowhere);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.contains(nowhere)) << failed.error.toStdString();

    // Cancelled: the earlier file stays as it was.
    const std::atomic<bool> cancel{true};
    options.cancel = &cancel;
    options.range = {};
    options.rate = 1000.0;  // rows enough to reach the first check of the request
    const viewer::FileResult cancelled = viewer::WriteWideCsvFile(*loaded.session, options, path);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(viewer_test::ReadAll(path).toStdString(), expected.text());
}

// The wide table goes by the programs' one writing rule: through a link to the file it names,
// and into a device that takes nothing with the system's reason (a node like /dev/full in the
// test folder, so that a fault cannot replace the real one).
TEST(Exports, WideCsvFileFollowsLinksAndGivesTheSystemsReason) {
    const viewer::LoadedFile loaded = viewer::LoadFile(SimFiles().capture);
    ASSERT_TRUE(loaded.ok());
    QTemporaryDir dir;
    session::WideOptions options;
    options.range = {10.0, 20.0, true};
    options.columns = {live::Quantity::Speed};
    const QString link = dir.filePath(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("real.csv"), link));
    const viewer::FileResult linked = viewer::WriteWideCsvFile(*loaded.session, options, link);
    ASSERT_TRUE(linked.ok) << linked.error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(viewer_test::ReadAll(dir.filePath(QStringLiteral("real.csv")))
                    .startsWith("Time [s],Lap,Speed [m/s]\n"));

    const QString full = dir.filePath(QStringLiteral("full"));
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    const viewer::FileResult failed = viewer::WriteWideCsvFile(*loaded.session, options, full);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.contains(full)) << failed.error.toStdString();
    EXPECT_TRUE(failed.error.contains(QStringLiteral("No space left on device")))
        << failed.error.toStdString();
    EXPECT_TRUE(QFileInfo(full).exists() && !QFileInfo(full).isFile());
}

// Every channel of a file at the default size: the channels of one unit share a pane, so that
// each pane is tall enough for a line of names (35 panes of their own would be 14 pixels each).
TEST(Exports, EveryChannelAtTheDefaultSizeLeavesRoomForTheNames) {
    const auto& files = SimFiles();
    const viewer::LoadedFile loaded = viewer::LoadFile(files.capture);
    ASSERT_TRUE(loaded.ok());
    viewer::SessionDocument document;
    document.setSession(loaded.session, files.capture);
    plot::PlotView view;
    const QSize size = viewer::PngRequest{}.size;
    view.resize(size);
    ASSERT_TRUE(viewer::ShowChannelsOnePerPane(view, document, {}).isEmpty());
    std::size_t shown = 0;
    std::size_t withSamples = 0;
    for (const channels::ChannelSpec& spec : document.channels()) withSamples += spec.samples > 0;
    for (int pane = 0; pane < view.paneCount(); ++pane) {
        const auto& channels = view.channels(pane);
        ASSERT_FALSE(channels.empty());
        for (const plot::Channel& channel : channels)
            EXPECT_EQ(channel.unit, channels.front().unit);
        shown += channels.size();
    }
    EXPECT_EQ(shown, withSamples);
    EXPECT_GE(withSamples, 30U);
    // The panes share the picture's height less the time axis; each holds three lines of text.
    const double line = QFontMetricsF(view.font()).height();
    const double paneHeight =
        (size.height() - 3.0 * line - 20.0 - 10.0 * (view.paneCount() - 1)) / view.paneCount();
    EXPECT_GE(paneHeight, 3.0 * line) << view.paneCount() << " panes";
}

TEST(Exports, ExportPngDrawsOnePanePerChannelAndReportsFailuresByStatus) {
    const auto& files = SimFiles();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("panes.png"));
    viewer::PngRequest request{files.capture,
                               out,
                               {QStringLiteral("Speed [m/s]"), QStringLiteral("Channel 1 [V]")},
                               QSize(800, 450),
                               {}};
    const viewer::CommandResult done = viewer::RunExportPng(request);
    EXPECT_EQ(done.status, 0) << done.message.toStdString();
    const QImage image(out);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(800, 450));
    // Drawn: many colours beyond the white background and the grey grid.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 20);

    struct Failure {
        const char* name;
        viewer::PngRequest request;
        int status;
        const char* messageHas;
    };
    const QString foreign =
        viewer_test::WriteBytes(dir, QStringLiteral("x.txt"), QByteArray(5000, 'a'));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Failure failures[] = {
        {"unknown channel",
         {files.capture, dir.filePath("a.png"), {QStringLiteral("Speed")}, QSize(400, 300), {}},
         64,
         "Speed [m/s]"},
        {"missing input",
         {dir.filePath("none.k2cap"), dir.filePath("b.png"), {}, QSize(400, 300), {}},
         2,
         "cannot open"},
        {"not a stream",
         {foreign, dir.filePath("c.png"), {}, QSize(400, 300), {}},
         1,
         "neither a capture"},
        {"unwritable output",
         {files.capture, dir.filePath("no/folder/d.png"), {}, QSize(400, 300), {}},
         2,
         "d.png"},
        {"an endless input of no messages",
         {QStringLiteral("/dev/zero"), dir.filePath("e.png"), {}, QSize(400, 300)},
         1,
         "neither a capture"},
        {"a FIFO nobody writes to",
         {fifo, dir.filePath("f.png"), {}, QSize(400, 300), {}, 0.5},
         2,
         "nothing came from"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        const viewer::CommandResult result = viewer::RunExportPng(f.request);
        EXPECT_EQ(result.status, f.status);
        EXPECT_TRUE(result.message.contains(QLatin1String(f.messageHas)))
            << result.message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(f.request.output));
    }

    // A damaged record: the picture of what came before it, and status 1 with the reason.
    QByteArray damaged = viewer_test::ReadAll(files.capture);
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x01);
    const viewer::CommandResult cut =
        viewer::RunExportPng({viewer_test::WriteBytes(dir, QStringLiteral("cut.k2cap"), damaged),
                              dir.filePath(QStringLiteral("cut.png")),
                              {},
                              QSize(400, 300)});
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(cut.message.contains(QLatin1String("damaged record at byte")))
        << cut.message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("cut.png"))));
}

// --export-png --config: the display unit's channels can be drawn, as in the window; a damaged
// or missing configuration ends the run as a damaged or unreadable input does.
TEST(Exports, ExportPngDrawsTheChannelsOfAConfiguration) {
    const auto& files = SimFiles();
    QTemporaryDir dir;
    const std::string_view shipped = config::BuiltInDefaultFile("DefaultVariables.csv");
    const QString table =
        viewer_test::WriteBytes(dir, QStringLiteral("car.csv"),
                                QByteArray(shipped.data(), static_cast<qsizetype>(shipped.size())));
    const QString damaged =
        viewer_test::WriteBytes(dir, QStringLiteral("car.dat"), QByteArray(40, '\x7f'));
    struct Case {
        const char* name;
        QString config;
        int status;
        const char* messageHas;
    };
    const Case cases[] = {
        {"shipped table", table, 0, ""},
        {"damaged configuration", damaged, 1, "car.dat"},
        {"missing configuration", dir.filePath(QStringLiteral("none.dat")), 2, "none.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(QStringLiteral("%1.png").arg(c.name));
        viewer::PngRequest request{
            files.capture,
            out,
            {QStringLiteral("Oil Pres [Bar]"), QStringLiteral("Speed [m/s]")},
            QSize(600, 400),
            c.config};
        const viewer::CommandResult result = viewer::RunExportPng(request);
        EXPECT_EQ(result.status, c.status) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QLatin1String(c.messageHas)))
            << result.message.toStdString();
        EXPECT_EQ(QFileInfo::exists(out), c.status == 0);
    }
}

}  // namespace
