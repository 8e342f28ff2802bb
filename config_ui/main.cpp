// SPDX-License-Identifier: GPL-3.0-or-later
// LumoConfig (quadrant display unit) and OrvelConfig (dashboard display), built from this one
// source with CONFIG_TOOL_VARIANT_DASHBOARD defined for OrvelConfig.
//
// The tool takes no command line for its work; three words are understood for scripts:
//   --help     prints the options and ends (without a display);
//   --version  prints the program's name, version and licence and ends (without a display);
//   --smoke    starts the window as usual, prints what it shows and ends without asking.
// With the environment variable DASHTOOLS_EXIT_AFTER_FIRST_FRAME set (bench/startup.sh), the
// program ends as soon as the window's first frame has reached the display.

#include "config/defaults.h"
#include "config_ui/frmmainconfig.h"
#include "config_ui/loadreport.h"
#include "config_ui/userdialogs.h"
#include "installdirs.h"
#include "qtsupport/firstframe.h"
#include "qtsupport/helpversion.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <cstdio>
#include <filesystem>

namespace {
#ifdef CONFIG_TOOL_VARIANT_DASHBOARD
constexpr config::ToolVariant kVariant = config::ToolVariant::Dashboard;
constexpr const char* kProgram = "OrvelConfig";
constexpr const char* kUnit = "two-line dashboard display";
#else
constexpr config::ToolVariant kVariant = config::ToolVariant::Quadrant;
constexpr const char* kProgram = "LumoConfig";
constexpr const char* kUnit = "quadrant display unit";
#endif
}  // namespace

int main(int argc, char** argv) {
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    QApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION_TEXT));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configuration tool for the %1: edits its channels and display pages, "
                       "saves and imports its configuration file. The default files are read "
                       "from the program's folder, else from the installed data folder.")
            .arg(QLatin1String(kUnit)));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption smokeOption(
        QStringLiteral("smoke"),
        QStringLiteral("Opens the window on the default files, prints what it shows and ends."));
    parser.addOption(smokeOption);
    qtsupport::AnswerHelpOrVersion(parser, argc, argv);

    QApplication app(argc, argv);
    parser.process(app);
    const bool smoke = parser.isSet(smokeOption);

    config::ConfigTables tables;
    const std::filesystem::path folder =
        QFile::encodeName(QApplication::applicationDirPath()).toStdString();
    const config::LoadReport report = config::LoadDefaultTables(
        tables, kVariant, {folder, (folder / DASHTOOLS_DATA_FROM_PROGRAMS).lexically_normal()});

    config_ui::QtUserDialogs dialogs;
    if (smoke) {
        const QString text = config_ui::LoadReportText(report);
        if (!text.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
        }
    } else {
        config_ui::ReportLoadIssues(dialogs, nullptr, report,
                                    config_ui::frmMainConfig::caption(kVariant));
    }

    config_ui::frmMainConfig window(tables, kVariant, dialogs);
    if (qtsupport::ExitAfterFirstFrameRequested()) {
        qtsupport::ExitAfterFirstFrame(window);
    }
    window.show();
    if (smoke) {
        std::printf("%s: \"%s\", %zu channels, %zu display pages\n", kProgram,
                    qPrintable(window.windowTitle()), tables.ChannelTable.size(),
                    tables.DisplayTable.size());
        return 0;
    }
    return QApplication::exec();
}
