// Ketra2LiveMonitor: shows the live values of the data acquisition unit.
//   --demo     also offers a simulated unit, sending on a pseudo-terminal inside the program,
//              as the last serial port, and chooses it in the port dialog
//   --connect  presses "Connect" on the dialog's choice as soon as the dialog is shown
#include "live/port/commsetup.h"
#include "live_ui/demounit.h"
#include "live_ui/startmodule.h"
#include "qtsupport/helpversion.h"
#include "stopsignal/stopsignal.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>
#include <memory>
#include <optional>

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Ketra2LiveMonitor"));
    QApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION_TEXT));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Live monitor of the data acquisition unit's serial data stream."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("Start a simulated unit (a car lapping a circuit) inside the program, "
                       "sending at 115200 bit/s on a pseudo-terminal, offer it as the last "
                       "serial port and choose it in the port dialog."));
    const QCommandLineOption connectOption(
        QStringLiteral("connect"),
        QStringLiteral("Press \"Connect\" on the port dialog's choice as soon as it is shown."));
    parser.addOptions({demoOption, connectOption});
    qtsupport::AnswerHelpOrVersion(parser, argc, argv);

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/monitor_icon.svg")));
    parser.process(app);

    monitor::StartOptions options;
    options.connectAtOnce = parser.isSet(connectOption);
    std::unique_ptr<monitor::DemoUnit> demo;
    if (parser.isSet(demoOption)) {
        demo = std::make_unique<monitor::DemoUnit>();
        if (!demo->start()) {
            std::fprintf(stderr, "Ketra2LiveMonitor: cannot start the simulated unit: %s\n",
                         qPrintable(demo->error()));
            return 1;
        }
        options.extraDevices.append(demo->device());
        options.preferredDevice = demo->device().path;
        options.beforeConnect = [unit = demo.get()] { unit->discardUnread(); };
        // Ctrl+C or kill ends the program as closing its window does (the unit is stopped on
        // the way out).
        stopsignal::InstallStopHandlers();
        stopsignal::QuitOnStopRequest(app);
    }

    const live::CommSetup* dialog = monitor::StartModule(options);
    const std::optional<live::SerialDevice> chosen = dialog->ports().device(dialog->selectedPort());
    if (demo && (!chosen || chosen->path != demo->device().path)) {
        std::fprintf(stderr,
                     "Ketra2LiveMonitor: the simulated unit on %s is not in the port list "
                     "(the dialog offers ports 1 to %d only)\n",
                     qPrintable(demo->device().path), live::SerialPortMap::kMaxPortNumber);
    }
    const int status = QApplication::exec();
    if (demo) demo->stop();
    return status;
}
