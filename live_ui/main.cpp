// SPDX-License-Identifier: GPL-3.0-or-later
// Ketra2LiveMonitor: shows the live values of the data acquisition unit.
//   --demo     also offers a simulated unit, sending on a pseudo-terminal inside the program,
//              as the last serial port, and chooses it in the port dialog
//   --connect  presses "Connect" on the dialog's choice as soon as the dialog is shown
//   --port DEVICE [--speed N]    opens DEVICE at once, without the port dialog
//   --replay FILE [--speed X]    plays a capture or raw file into the window, X times faster
//   --record FILE                records what the window reads into a capture file
//   --config FILE                the display unit's configuration (a .dat or channel CSV): its
//                                channels in the live plot, in the car's units, and its pages
//                                in the Display window
#include "engineering/channels.h"
#include "live/port/commsetup.h"
#include "live_ui/demounit.h"
#include "live_ui/monitordisplay.h"
#include "live_ui/startmodule.h"
#include "qtsupport/helpversion.h"
#include "stopsignal/stopsignal.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPointer>
#include <csignal>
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
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Open the serial device <device> (any path, e.g. a /dev/serial/by-id/ "
                       "link) at once, without the port dialog."),
        QStringLiteral("device"));
    const QCommandLineOption replayOption(
        QStringLiteral("replay"),
        QStringLiteral("Play the capture or raw byte file <file> into the window at its "
                       "recorded pace, without a port."),
        QStringLiteral("file"));
    const QCommandLineOption speedOption(
        QStringLiteral("speed"),
        QStringLiteral("With --port: the line speed in bit/s (default 115200). With --replay: "
                       "play <speed> times faster (default 1)."),
        QStringLiteral("speed"));
    const QCommandLineOption recordOption(
        QStringLiteral("record"),
        QStringLiteral("Record every byte read into the capture file <file> (.k2cap), from the "
                       "moment the port opens or the replay starts."),
        QStringLiteral("file"));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Offer the channels of the display unit's configuration file <file> "
                       "(*.dat, or a channel CSV such as DefaultVariables.csv) in the live plot, "
                       "in the car's units, and draw its pages with the live values in the "
                       "Display window (Ctrl+D). The monitor window itself shows volts and "
                       "hertz."),
        QStringLiteral("file"));
    parser.addOptions({demoOption, connectOption, portOption, replayOption, speedOption,
                       recordOption, configOption});
    qtsupport::AnswerHelpOrVersion(parser, argc, argv);

    // A recording that reaches the file-size limit stops with the write error and its reason;
    // the window goes on.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/monitor_icon.svg")));
    parser.process(app);

    const auto usageError = [](const QString& text) {
        std::fprintf(stderr, "Ketra2LiveMonitor: %s\n", qPrintable(text));
        return 64;
    };
    const QString recordPath = parser.value(recordOption);
    std::shared_ptr<const engineering::ChannelSet> channels;
    if (parser.isSet(configOption)) {
        engineering::LoadResult loaded =
            engineering::LoadChannelFile(parser.value(configOption).toStdU16String());
        if (!loaded.ok) {
            std::fprintf(stderr, "Ketra2LiveMonitor: %s\n", loaded.error.c_str());
            return loaded.damaged ? 1 : 2;
        }
        channels = std::make_shared<const engineering::ChannelSet>(std::move(loaded.set));
    }
    if (parser.isSet(portOption) && parser.isSet(replayOption)) {
        return usageError(QStringLiteral("choose one of --port and --replay"));
    }
    if (parser.isSet(speedOption) && !parser.isSet(portOption) && !parser.isSet(replayOption)) {
        return usageError(QStringLiteral("--speed goes with --port or --replay"));
    }
    if ((parser.isSet(portOption) || parser.isSet(replayOption)) && parser.isSet(demoOption)) {
        return usageError(
            QStringLiteral("--demo goes with the port dialog, not --port or --replay"));
    }
    if (parser.isSet(portOption) && parser.isSet(speedOption)) {
        // A speed that is no number of bit/s is the command line's fault, not the port's.
        bool ok = false;
        if (parser.value(speedOption).toInt(&ok) <= 0 || !ok) {
            return usageError(
                QStringLiteral("--speed must be a whole number of bit/s above 0, not '%1'")
                    .arg(parser.value(speedOption)));
        }
    }
    if (parser.isSet(portOption) || parser.isSet(replayOption)) {
        // Ctrl+C or kill ends the program as closing its window does (a recording is closed).
        stopsignal::InstallStopHandlers();
        stopsignal::QuitOnStopRequest(app);
        monitor::MonitorDisplay* window = monitor::MakeMonitorWindow(
            live::SerialPortMap::fromSystem(), channels, parser.value(configOption));
        if (parser.isSet(portOption)) {
            const QString speed =
                parser.isSet(speedOption) ? parser.value(speedOption) : QStringLiteral("115200");
            // On failure the window has shown the port dialog's message and closed itself.
            if (!window->LoadPort(parser.value(portOption), speed)) {
                std::fprintf(stderr, "Ketra2LiveMonitor: cannot open %s\n",
                             qPrintable(window->port().error()));
                return 1;
            }
        } else {
            bool ok = true;
            const double speed =
                parser.isSet(speedOption) ? parser.value(speedOption).toDouble(&ok) : 1.0;
            if (!ok || !(speed > 0.0) || speed > 1e6) {
                return usageError(QStringLiteral("--speed must be a factor above 0, not '%1'")
                                      .arg(parser.value(speedOption)));
            }
            QString error;
            std::unique_ptr<monitor::ReplaySource> replay =
                monitor::ReplaySource::open(parser.value(replayOption), speed, error);
            if (!replay) {
                delete window;
                // Stopped while the file was opened (a FIFO with no writer yet): not a failure.
                if (stopsignal::StopRequested()) return 0;
                std::fprintf(stderr, "Ketra2LiveMonitor: %s\n", qPrintable(error));
                return 2;
            }
            if (!replay->warning().isEmpty()) {
                std::fprintf(stderr, "Ketra2LiveMonitor: %s\n", qPrintable(replay->warning()));
            } else {
                // A FIFO or a device shows its damage only as it plays.
                QObject::connect(window, &monitor::MonitorDisplay::replayEnded, window, [window] {
                    if (window->replay() != nullptr && !window->replay()->warning().isEmpty()) {
                        std::fprintf(stderr, "Ketra2LiveMonitor: %s\n",
                                     qPrintable(window->replay()->warning()));
                    }
                });
            }
            window->Replay(std::move(replay));
        }
        QString recordError;
        if (!recordPath.isEmpty() && !monitor::RecordInto(window, recordPath, &recordError)) {
            std::fprintf(stderr, "Ketra2LiveMonitor: not recording: %s\n", qPrintable(recordError));
        }
        const QPointer<monitor::MonitorDisplay> alive(window);
        const int status = QApplication::exec();
        // After a stop signal the window is still there: deleting it ends the recording with a
        // final flush.
        delete alive.data();
        return status;
    }

    monitor::StartOptions options;
    options.recordPath = recordPath;
    options.engineering = channels;
    options.configPath = parser.value(configOption);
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
