// SPDX-License-Identifier: GPL-3.0-or-later
// LumoConfig (quadrant display unit) and OrvelConfig (dashboard display), built from this one
// source with CONFIG_TOOL_VARIANT_DASHBOARD defined for OrvelConfig.
//
// The tool takes no command line for its work; three words are understood for scripts:
//   --help     prints the options and ends;
//   --version  prints the program's name, unit and licence and ends;
//   --smoke    starts the window as usual, prints what it shows and ends without asking.
// With the environment variable DASHTOOLS_EXIT_AFTER_FIRST_FRAME set (bench/startup.sh), the
// program ends as soon as the window's first frame has reached the display.

#include "installdirs.h"
#include "version.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/defaults.h"
#include "frmmainconfig.h"
#include "loadreport.h"
#include "userdialogs.h"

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

// Ends the process once the watched window's first paint has been flushed and the display
// server has answered a round trip; the same as bench/hello_window.cpp, the baseline it is timed
// against.
class ExitAfterFirstFrame : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    QGuiApplication::sync();
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool m_painted = false;
};
}  // namespace

int main(int argc, char** argv) {
    // Answered before the GUI starts, so that it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s: configuration tool for the %s\n%s\n", kProgram, DASHTOOLS_VERSION,
                        kUnit, DASHTOOLS_LICENSE_NOTICE);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: %s [options]\n"
                "Configuration tool for the %s: edits its channels and display pages, saves\n"
                "and imports its configuration file. The default files are read from the\n"
                "program's folder, else from the installed data folder.\n\n"
                "Options:\n"
                "  -h, --help  Displays help on commandline options.\n"
                "  --version   Displays version information.\n"
                "  --smoke     Opens the window on the default files, prints what it shows and\n"
                "              ends.\n",
                kProgram, kUnit);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    QApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION));
    const QStringList arguments = QApplication::arguments();
    const bool smoke = arguments.contains(QStringLiteral("--smoke"));

    config::ConfigTables tables;
    const std::filesystem::path folder =
        QFile::encodeName(QApplication::applicationDirPath()).toStdString();
    const config::LoadReport report = config::LoadDefaultTables(
        tables, kVariant, {folder, (folder / DASHTOOLS_DATA_FROM_PROGRAMS).lexically_normal()});

    QtUserDialogs dialogs;
    if (smoke) {
        const QString text = LoadReportText(report);
        if (!text.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
        }
    } else {
        ReportLoadIssues(dialogs, nullptr, report, frmMainConfig::caption(kVariant));
    }

    frmMainConfig window(tables, kVariant, dialogs);
    ExitAfterFirstFrame exitAfterFirstFrame;
    if (qEnvironmentVariableIsSet("DASHTOOLS_EXIT_AFTER_FIRST_FRAME")) {
        window.installEventFilter(&exitAfterFirstFrame);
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
