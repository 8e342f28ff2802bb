// SPDX-License-Identifier: GPL-3.0-or-later
// Ketra2Viewer: shows captures and raw streams of the data acquisition unit.
//   Ketra2Viewer [--config CONFIG.dat|CHANNELS.csv] [FILE]
//   Ketra2Viewer --export-png OUT.png [--channels "Speed [m/s],Channel 1 [V]"] [--size WxH] FILE
#include "qtsupport/helpversion.h"
#include "version.h"
#include "viewer/channels.h"
#include "viewer/engineeringviews.h"
#include "viewer/exports.h"
#include "viewer/sessionsdock.h"
#include "viewer/viewerwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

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
    parser.addOptions({pngOption, channelsOption, sizeOption, configOption});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A capture (.k2cap) or raw stream to open."),
                                 QStringLiteral("[FILE]"));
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
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) return Usage("give one file");

    if (parser.isSet(pngOption)) {
        viewer::PngRequest request;
        request.output = parser.value(pngOption);
        if (files.isEmpty()) return Usage("--export-png needs the FILE to draw");
        request.input = files.first();
        request.channels = viewer::SplitChannelList(parser.value(channelsOption));
        if (!viewer::ParseSize(parser.value(sizeOption), request.size)) {
            return Usage("--size takes WIDTHxHEIGHT in pixels, 16 to 16384 each (1600x900)");
        }
        const viewer::CommandResult result = viewer::RunExportPng(request);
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
    window.show();
    if (parser.isSet(configOption)) {
        window.engineering()->openConfiguration(parser.value(configOption));
    }
    if (!files.isEmpty()) window.openFile(files.first());
    return QApplication::exec();
}
