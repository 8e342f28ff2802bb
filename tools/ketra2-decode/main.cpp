// ketra2-decode: decodes the acquisition unit's live data stream to CSV, from a capture file,
// standard input or a serial device.
//
// Exit status: 0 at the end of the input or after SIGINT/SIGTERM; 1 when the device goes away or
// the input or output fails while running; 2 when the input cannot be opened or the command line
// is wrong.

#include "version.h"
#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "csvoutput.h"

namespace {

constexpr int kExitLost = 1;
constexpr int kExitCannotOpen = 2;
constexpr qint32 kDefaultSpeed = 115200;

volatile std::sig_atomic_t g_interrupted = 0;
int g_signalPipe[2] = {-1, -1};  // written by the signal handler, watched by the event loop

extern "C" void onSignal(int) {
    g_interrupted = 1;
    if (g_signalPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(g_signalPipe[1], &byte, 1);
    }
}

// SIGINT and SIGTERM end the run cleanly. Without SA_RESTART a blocking read() returns EINTR, so
// the file loop sees the flag at once.
void installSignalHandlers() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signalPipe[0] = g_signalPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void printError(const std::string& text) {
    std::fprintf(stderr, "ketra2-decode: %s\n", text.c_str());
}

int finishRun(CsvOutput& csv, int status) {
    csv.finish();
    if (!csv.flush() && status == 0) {
        printError("cannot write the output");
        status = kExitLost;
    }
    std::fprintf(stderr, "%s\n", csv.summary().c_str());
    return status;
}

// A capture file, or standard input for "-".
int decodeFile(const QString& path) {
    const bool fromStdin = path == QLatin1String("-");
    const std::string name = fromStdin ? std::string("standard input") : path.toStdString();
    const int fd =
        fromStdin ? STDIN_FILENO : ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printError("cannot open " + name + ": " + std::strerror(errno));
        return kExitCannotOpen;
    }
    CsvOutput csv(stdout);
    csv.writeHeader();
    std::array<std::uint8_t, 64 * 1024> buffer{};
    int status = 0;
    while (g_interrupted == 0) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            printError("cannot read " + name + ": " + std::strerror(errno));
            status = kExitLost;
            break;
        }
        csv.feed(live::ByteSpan(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (!fromStdin) ::close(fd);
    return finishRun(csv, status);
}

// A serial device at `speed` bit/s, 8 data bits, no parity, 1 stop bit: rows are written as the
// messages arrive, until a signal or until the device goes away.
int decodePort(QCoreApplication& app, const QString& device, qint32 speed) {
    QSerialPort port;
    port.setPortName(device);
    port.setBaudRate(speed);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadOnly)) {
        printError("cannot open " + device.toStdString() + ": " + port.errorString().toStdString());
        return kExitCannotOpen;
    }

    CsvOutput csv(stdout);
    csv.writeHeader();  // also tells a watching program that the device is open
    int status = 0;

    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        const QByteArray bytes = port.readAll();
        csv.feed(live::ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size())));
        if (!csv.flush()) {
            printError("cannot write the output");
            status = kExitLost;
            app.exit();
        }
    });
    QObject::connect(&port, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) return;
        if (status == 0) {
            // The error text of a vanished device is often a stale one; the name is what matters.
            printError("device " + device.toStdString() + " went away");
            status = kExitLost;
        }
        app.exit();
    });
    QSocketNotifier* notifier = nullptr;
    if (g_signalPipe[0] >= 0) {
        notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] { app.exit(); });
    }
    if (g_interrupted == 0) app.exec();
    delete notifier;

    // Bytes that arrived before the end still count.
    if (status == 0 && port.isOpen()) {
        const QByteArray rest = port.readAll();
        csv.feed(live::ByteSpan(reinterpret_cast<const std::uint8_t*>(rest.constData()),
                                static_cast<std::size_t>(rest.size())));
    }
    port.close();
    return finishRun(csv, status);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ketra2-decode"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION_TEXT));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decodes the live data stream of the acquisition unit to CSV on standard output:\n"
        "offset,type,length,v0,v1,v2, one row per message. A summary goes to standard error."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("Capture of raw stream bytes; - or none: standard input."),
        QStringLiteral("[FILE | -]"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Read the serial device DEVICE instead."),
                                        QStringLiteral("DEVICE"));
    const QCommandLineOption speedOption(
        QStringLiteral("speed"),
        QStringLiteral("Line speed in bit/s with --port (8 data bits, no parity, 1 stop bit)."),
        QStringLiteral("N"), QString::number(kDefaultSpeed));
    parser.addOption(portOption);
    parser.addOption(speedOption);
    parser.process(app);

    const QStringList files = parser.positionalArguments();
    const bool usePort = parser.isSet(portOption);
    if (files.size() > 1 || (usePort && !files.isEmpty())) {
        printError("give one FILE, or --port DEVICE (see --help)");
        return kExitCannotOpen;
    }
    if (parser.isSet(speedOption) && !usePort) {
        printError("--speed needs --port");
        return kExitCannotOpen;
    }
    bool speedOk = false;
    const qint32 speed = parser.value(speedOption).toInt(&speedOk);
    if (!speedOk || speed <= 0) {
        printError("the speed must be a positive number of bit/s, not \"" +
                   parser.value(speedOption).toStdString() + "\"");
        return kExitCannotOpen;
    }

    installSignalHandlers();
    if (usePort) return decodePort(app, parser.value(portOption), speed);
    return decodeFile(files.isEmpty() ? QStringLiteral("-") : files.first());
}
