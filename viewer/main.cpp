// SPDX-License-Identifier: GPL-3.0-or-later
// Ketra2Viewer: shows captures and raw streams of the data acquisition unit.
//   Ketra2Viewer [--config CONFIG.dat|CHANNELS.csv] [FILE...]
//   Ketra2Viewer --export-png OUT.png [--channels "Speed [m/s],Channel 1 [V]"] [--size WxH]
//                [--config CONFIG.dat|CHANNELS.csv] FILE
//   Ketra2Viewer --export-png OUT.png --view display --at SECONDS --config FILE.dat FILE
//   (--math, --xy, --gg, --histogram: viewer/analysisexport.h)
//
// Exit status, as every program of the project: 0 done (also after SIGINT/SIGTERM), 1 the input
// is damaged or no stream of the unit, 2 a file cannot be read or written, 64 wrong usage.
#include "channels/channels.h"
#include "qtsupport/firstframe.h"
#include "qtsupport/helpversion.h"
#include "stopsignal/stopsignal.h"
#include "version.h"
#include "viewer/analysisexport.h"
#include "viewer/displayview.h"
#include "viewer/engineeringviews.h"
#include "viewer/exports.h"
#include "viewer/sessionsdock.h"
#include "viewer/viewerwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

int Usage(const char* message) {
    std::fprintf(stderr, "Ketra2Viewer: %s (see --help)\n", message);
    return 64;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Ketra2Viewer"));
    QApplication::setOrganizationName(QStringLiteral("DashTools"));
    QApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION_TEXT));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Viewer of captures and raw streams of the data acquisition unit: "
                       "channels against time on plot panes, the values under a cursor, "
                       "exports as CSV, PNG or SVG."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption pngOption(
        QStringLiteral("export-png"),
        QStringLiteral("Draw FILE's channels as the window would, one pane per channel over the "
                       "whole session, into <out.png> and end, without a window (and without a "
                       "display)."),
        QStringLiteral("out.png"));
    const QCommandLineOption channelsOption(
        QStringLiteral("channels"),
        QStringLiteral("With --export-png: the channels to draw, by their captions and units, "
                       "separated by commas (\"Speed [m/s],Channel 1 [V]\"). Default: every "
                       "channel the file has values of."),
        QStringLiteral("list"));
    const QCommandLineOption sizeOption(
        QStringLiteral("size"),
        QStringLiteral("With --export-png: the picture's size in pixels (default 1600x900)."),
        QStringLiteral("WxH"), QStringLiteral("1600x900"));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("The display unit's configuration (*.dat) or channel CSV: its channels "
                       "are shown in their units, with their alarms."),
        QStringLiteral("file"));
    const QCommandLineOption viewOption(
        QStringLiteral("view"),
        QStringLiteral("With --export-png: \"display\" draws the display unit's pages of "
                       "--config as the unit showed them at --at instead of the plots."),
        QStringLiteral("view"));
    const QCommandLineOption atOption(
        QStringLiteral("at"),
        QStringLiteral("With --view display: the session time in seconds (default 0)."),
        QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption pageOption(
        QStringLiteral("page"),
        QStringLiteral("With --view display, for a dashboard display's configuration: the page "
                       "to draw, from 1 (default 1)."),
        QStringLiteral("number"), QStringLiteral("1"));
    parser.addOptions(
        {pngOption, channelsOption, sizeOption, configOption, viewOption, atOption, pageOption});
    const viewer::AnalysisOptions analysis(parser);  // --math, --xy, --gg, --histogram, ...
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A capture (.k2cap) or raw stream to open; more are opened beside it."),
        QStringLiteral("[FILE...]"));
    qtsupport::AnswerHelpOrVersion(parser, argc, argv);

    // --export-png needs no display: the offscreen platform draws the same panes.
    bool exporting = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--export-png" || arg.startsWith("--export-png=")) exporting = true;
    }
    if (exporting && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication app(argc, argv);
    parser.process(app);
    // A picture or a table past the file-size limit is a failed write with its reason.
    stopsignal::IgnoreFileSizeSignal();
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1 && parser.isSet(pngOption)) return Usage("--export-png draws one file");
    if (const QString misuse = analysis.misuse(parser, parser.isSet(pngOption));
        !misuse.isEmpty()) {
        return Usage(qPrintable(misuse));
    }

    if (parser.isSet(viewOption) || parser.isSet(atOption) || parser.isSet(pageOption)) {
        if (!parser.isSet(pngOption) || parser.value(viewOption) != QLatin1String("display")) {
            return Usage("--at and --page go with --export-png --view display");
        }
        viewer::DisplayExport request;
        request.output = parser.value(pngOption);
        if (files.isEmpty()) return Usage("--export-png needs the FILE to draw");
        if (!parser.isSet(configOption)) return Usage("--view display needs --config FILE.dat");
        request.input = files.first();
        request.config = parser.value(configOption);
        bool ok = false;
        request.at = parser.value(atOption).toDouble(&ok);
        if (!ok || !std::isfinite(request.at)) return Usage("--at takes a time in seconds");
        request.page = parser.value(pageOption).toInt(&ok) - 1;
        if (!ok || request.page < 0) return Usage("--page takes a page number from 1");
        QString message;
        const int status = viewer::RunExportDisplayPng(request, message);
        if (!message.isEmpty()) std::fprintf(stderr, "Ketra2Viewer: %s\n", qPrintable(message));
        return status;
    }
    if (parser.isSet(pngOption)) {
        viewer::PngRequest request;
        request.output = parser.value(pngOption);
        if (files.isEmpty()) return Usage("--export-png needs the FILE to draw");
        request.input = files.first();
        request.channels = channels::SplitChannelList(parser.value(channelsOption));
        request.config = parser.value(configOption);
        if (!viewer::ParseSize(parser.value(sizeOption), request.size)) {
            return Usage("--size takes WIDTHxHEIGHT in pixels, 16 to 16384 each (1600x900)");
        }
        const viewer::CommandResult result = analysis.takesExport(parser)
                                                 ? analysis.runExport(parser, request)
                                                 : viewer::RunExportPng(request);
        if (!result.message.isEmpty()) {
            std::fprintf(stderr, "Ketra2Viewer: %s\n", qPrintable(result.message));
        }
        return result.status;
    }
    if (parser.isSet(channelsOption) || parser.isSet(sizeOption)) {
        return Usage("--channels and --size go with --export-png");
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/viewer_icon.svg")));
    viewer::ViewerWindow window;
    // The session library in the data folder: every file opened is added to it.
    const std::string library = sessionlibrary::DefaultLibraryPath();
    if (!library.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(library).parent_path(), ignored);
        window.addViewDock(new viewer::SessionsDock(window, QString::fromStdString(library)),
                           Qt::LeftDockWidgetArea);
    }
    // With DASHTOOLS_EXIT_AFTER_FIRST_FRAME set, the program ends once its first frame is on the
    // display (its start-up timed from outside, as bench/startup_instructions.sh does).
    if (qtsupport::ExitAfterFirstFrameRequested()) qtsupport::ExitAfterFirstFrame(window);
    window.show();
    if (parser.isSet(configOption)) {
        window.engineering()->openConfiguration(parser.value(configOption));
    }
    analysis.applyTo(parser, window);
    // The files one after another (a load at a time), each beside those before it.
    QStringList pending = files;
    const auto openNext = [&window, &pending] {
        if (!pending.isEmpty()) window.openFile(pending.takeFirst());
    };
    QObject::connect(&window, &viewer::ViewerWindow::fileLoaded, &window, openNext);
    QObject::connect(&window, &viewer::ViewerWindow::loadFailed, &window, openNext);
    openNext();
    // SIGTERM or SIGINT (a logout, `kill`, Ctrl+C in the terminal) ends the program as closing
    // the window does: the window's size and its panes are kept for the next start.
    stopsignal::InstallStopHandlers();
    stopsignal::QuitOnStopRequest(app);
    const int status = QApplication::exec();
    if (window.isVisible()) window.close();
    return status;
}
