// Ketra2LiveMonitor: shows the live values of the data acquisition unit.
#include "live_ui/startmodule.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ketra2LiveMonitor"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/monitor_icon.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Live monitor of the data acquisition unit's serial data stream."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    monitor::StartModule();
    return QApplication::exec();
}
