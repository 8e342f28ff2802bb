// ketra2-sim: a simulated data acquisition unit. It drives a car round a circuit and sends what
// the unit would measure as the live data stream: on a serial port, on a pseudo-terminal of its
// own, or into a capture file.
//
// Exit status: 0 after the run (its duration reached, or SIGINT/SIGTERM); 1 when the output
// fails while running; 2 when the command line is wrong or the output cannot be opened.

#include <termios.h>
#include <unistd.h>
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "sim/capture.h"
#include "sim/linewriter.h"
#include "sim/ptyunit.h"
#include "sim/serialline.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kMinSpeed = 300;
constexpr int kMaxSpeed = 4000000;

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onSignal(int) {
    g_interrupted.store(true);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void printError(const std::string& text) {
    std::fprintf(stderr, "ketra2-sim: %s\n", text.c_str());
}

int usageError(const std::string& text) {
    printError(text);
    std::fprintf(stderr, "Try 'ketra2-sim --help'.\n");
    return kExitUsage;
}

// The count of messages sent per type: one line per type, "type <code> <name> <count>".
void printReport(const sim::TypeCounts& sent, std::uint64_t messages, std::uint64_t bytes,
                 double seconds, const sim::UnitSettings& settings) {
    std::fprintf(stderr,
                 "ketra2-sim: sent %llu messages, %llu bytes in %.3f s (seed %llu, %d bit/s, "
                 "noise %g)\n",
                 static_cast<unsigned long long>(messages), static_cast<unsigned long long>(bytes),
                 seconds, static_cast<unsigned long long>(settings.seed), settings.bitsPerSecond,
                 settings.noiseRate);
    for (int type = 8; type < sim::kTypeCodes; ++type) {
        const std::string name(sim::TypeName(type));
        std::fprintf(stderr, "type %2d  %-36s %10llu\n", type, name.c_str(),
                     static_cast<unsigned long long>(sent[static_cast<std::size_t>(type)]));
    }
}

void printLineReport(const sim::LineReport& report, const sim::UnitSettings& settings) {
    printReport(report.sent, report.messages, report.bytesWritten + report.bytesDropped,
                report.seconds, settings);
    std::fprintf(stderr,
                 "ketra2-sim: %llu bytes damaged by noise, %llu bytes not taken by the line\n",
                 static_cast<unsigned long long>(report.bytesDamaged),
                 static_cast<unsigned long long>(report.bytesDropped));
}

// The copy of --save: written by the sending thread as the bytes go out, flushed about once a
// second so that a killed run leaves what it sent until shortly before. The first write error
// stops the copy (the run goes on) and fails the run at the end.
struct SavedCopy {
    std::FILE* file = nullptr;
    std::string path;
    std::string error;
    std::chrono::steady_clock::time_point lastFlush;

    bool open(const std::string& name) {
        path = name;
        file = std::fopen(name.c_str(), "wb");
        if (file == nullptr) error = "cannot open " + name + ": " + std::strerror(errno);
        lastFlush = std::chrono::steady_clock::now();
        return file != nullptr;
    }
    void write(live::ByteSpan bytes) {
        if (file == nullptr || !error.empty()) return;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastFlush >= std::chrono::seconds(1)) {
            lastFlush = now;
            if (std::fflush(file) != 0)
                error = "cannot write " + path + ": " + std::strerror(errno);
        }
    }
    bool close() {
        if (file == nullptr) return true;
        if (std::fclose(file) != 0 && error.empty()) {
            error = "cannot write " + path + ": " + std::strerror(errno);
        }
        file = nullptr;
        return error.empty();
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ketra2-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated data acquisition unit: a car lapping a 3.3 km circuit, sent as the live data "
        "stream (GPS, accelerations, wheel speeds, RPM, sixteen analogue inputs, lap beacon, "
        "time pulse) paced at the line speed. Choose one output: --device, --pty or --output. "
        "At the end (or on Ctrl+C) the count of messages sent per type goes to standard error."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption deviceOption(QStringLiteral("device"),
                                          QStringLiteral("Send on the serial port <path> (8N1)."),
                                          QStringLiteral("path"));
    const QCommandLineOption speedOption(
        QStringLiteral("speed"),
        QStringLiteral("Line speed in bit/s (default 115200). Below 115200 every message type "
                       "is sent proportionally less often, so the stream still fits."),
        QStringLiteral("bits"), QStringLiteral("115200"));
    const QCommandLineOption ptyOption(
        QStringLiteral("pty"),
        QStringLiteral("Make a pseudo-terminal, print the device to open on standard output and "
                       "send on it until interrupted (or for --duration seconds)."));
    const QCommandLineOption outputOption(
        QStringLiteral("output"),
        QStringLiteral("Write a capture of --duration seconds to <file>, as fast as possible."),
        QStringLiteral("file"));
    const QCommandLineOption durationOption(
        QStringLiteral("duration"),
        QStringLiteral("Seconds of the run (needed with --output; else until interrupted)."),
        QStringLiteral("seconds"));
    const QCommandLineOption noiseOption(
        QStringLiteral("noise"),
        QStringLiteral("Damage this share of the bytes, 0 to 1 (default 0), to test "
                       "resynchronisation."),
        QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Seed of the run (default 1): the same seed, the same stream."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption saveOption(
        QStringLiteral("save"),
        QStringLiteral("With --pty or --device: keep a copy of exactly the bytes sent (noise "
                       "included) in <file>, a raw byte file."),
        QStringLiteral("file"));
    parser.addOptions({deviceOption, speedOption, ptyOption, outputOption, durationOption,
                       noiseOption, seedOption, saveOption});
    parser.process(app);

    if (!parser.positionalArguments().isEmpty()) {
        return usageError("unexpected argument '" +
                          parser.positionalArguments().first().toStdString() + "'");
    }
    const int outputs = (parser.isSet(deviceOption) ? 1 : 0) + (parser.isSet(ptyOption) ? 1 : 0) +
                        (parser.isSet(outputOption) ? 1 : 0);
    if (outputs != 1) return usageError("choose exactly one of --device, --pty and --output");

    sim::UnitSettings settings;
    bool ok = false;
    settings.bitsPerSecond = parser.value(speedOption).toInt(&ok);
    if (!ok || settings.bitsPerSecond < kMinSpeed || settings.bitsPerSecond > kMaxSpeed) {
        return usageError("--speed must be a whole number of bit/s from 300 to 4000000, not '" +
                          parser.value(speedOption).toStdString() + "'");
    }
    settings.noiseRate = parser.value(noiseOption).toDouble(&ok);
    if (!ok || !(settings.noiseRate >= 0.0 && settings.noiseRate <= 1.0)) {
        return usageError("--noise must be a share from 0 to 1, not '" +
                          parser.value(noiseOption).toStdString() + "'");
    }
    settings.seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok) {
        return usageError("--seed must be a whole number from 0 to 18446744073709551615, not '" +
                          parser.value(seedOption).toStdString() + "'");
    }
    double duration = 0.0;
    if (parser.isSet(durationOption)) {
        duration = parser.value(durationOption).toDouble(&ok);
        if (!ok || !std::isfinite(duration) || duration < 0.0 ||
            (duration == 0.0 && !parser.isSet(outputOption))) {
            return usageError("--duration must be a number of seconds above 0, not '" +
                              parser.value(durationOption).toStdString() + "'");
        }
    } else if (parser.isSet(outputOption)) {
        return usageError("--output needs --duration");
    }

    if (parser.isSet(saveOption) && parser.isSet(outputOption)) {
        return usageError("--save goes with --pty or --device (--output is a file already)");
    }
    SavedCopy saved;
    if (parser.isSet(saveOption) && !saved.open(parser.value(saveOption).toStdString())) {
        printError(saved.error);
        return kExitUsage;
    }

    installSignalHandlers();

    if (parser.isSet(outputOption)) {
        const std::string path = parser.value(outputOption).toStdString();
        const sim::CaptureResult result =
            sim::WriteCapture(path, settings, duration, &g_interrupted);
        if (!result.ok) {
            printError(result.error);
            return kExitUsage;
        }
        printReport(result.sent, result.messages, result.bytes, duration, settings);
        std::fprintf(stderr, "ketra2-sim: %llu bytes damaged by noise%s\n",
                     static_cast<unsigned long long>(result.bytesDamaged),
                     result.interrupted ? "; interrupted, the capture is shorter" : "");
        return 0;
    }

    if (parser.isSet(ptyOption)) {
        sim::PtyUnit unit(settings);
        if (saved.file != nullptr)
            unit.setSentCopy([&saved](live::ByteSpan bytes) { saved.write(bytes); });
        if (!unit.open()) {
            printError(unit.error());
            return kExitUsage;
        }
        std::printf("%s\n", unit.slavePath().c_str());
        std::fflush(stdout);
        // The unit sends from a thread of its own; this loop watches for the end of the run.
        if (!unit.start()) {
            printError("cannot start sending");
            return kExitFailed;
        }
        const auto begin = std::chrono::steady_clock::now();
        while (!g_interrupted.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!unit.error().empty()) break;
            if (duration > 0.0 &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() >=
                    duration) {
                break;
            }
        }
        unit.stop();
        printLineReport(unit.report(), settings);
        if (!unit.error().empty()) {
            printError(unit.error());
            return kExitFailed;
        }
        if (!saved.close()) {
            printError(saved.error);
            return kExitFailed;
        }
        return 0;
    }

    const std::string device = parser.value(deviceOption).toStdString();
    if (!sim::IsStandardSpeed(settings.bitsPerSecond)) {
        return usageError("a serial port cannot be set to " +
                          std::to_string(settings.bitsPerSecond) + " bit/s");
    }
    std::string error;
    const int fd = sim::OpenSerialLine(device, settings.bitsPerSecond, error);
    if (fd < 0) {
        printError(error);
        return kExitUsage;
    }
    int status = 0;
    {
        sim::LineWriter writer(settings, fd);
        if (saved.file != nullptr) {
            writer.setSentCopy([&saved](live::ByteSpan bytes) { saved.write(bytes); });
        }
        if (!writer.run(duration, g_interrupted)) {
            printError(device + ": " + writer.error());
            status = kExitFailed;
        }
        printLineReport(writer.report(), settings);
    }
    // Let the port send what it holds before closing it.
    ::tcdrain(fd);
    ::close(fd);
    if (!saved.close() && status == 0) {
        printError(saved.error);
        status = kExitFailed;
    }
    return status;
}
