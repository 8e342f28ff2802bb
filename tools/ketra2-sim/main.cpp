// SPDX-License-Identifier: GPL-3.0-or-later
// ketra2-sim: a simulated data acquisition unit. It drives a car round a circuit and sends what
// the unit would measure as the live data stream: on a serial port, on a pseudo-terminal of its
// own, or into a capture file.
//
// Exit status: 0 after the run (its duration reached, or SIGINT/SIGTERM); 2 when the output
// cannot be opened or fails while running; 64 when the command line is wrong.

#include <termios.h>
#include <unistd.h>
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "live/messagetypes.h"
#include "qtsupport/arguments.h"
#include "sim/capture.h"
#include "sim/linewriter.h"
#include "sim/ptyunit.h"
#include "sim/serialline.h"
#include "stopsignal/stopsignal.h"

namespace {

// Turns a command line into one run of a simulated unit and reports what was sent. main parses the
// arguments into RunOptions, opens the optional copy file, installs the stop handlers and calls
// the runner for the chosen output. The runners watch the same stop flag, so an interrupt ends a
// run in the ordinary way, with its report printed. The SavedCopy must be open before a runner
// starts, because the runner connects it to the sender only when isOpen() is true. Reports and
// errors go to standard error, so in a --pty run standard output carries just the device path.
constexpr int kExitOutput = 2;
constexpr int kExitUsage = 64;
// Both bounds are inclusive. The usage message in parseCommandLine spells the same numbers out as
// text, so a change here needs a change there.
constexpr int kMinSpeed = 300;
constexpr int kMaxSpeed = 4000000;

void printError(const std::string& text) {
    std::fprintf(stderr, "ketra2-sim: %s\n", text.c_str());
}

// parseCommandLine ignores the returned code, because it has set status to the same value before
// its first check.
int usageError(const std::string& text) {
    printError(text);
    std::fprintf(stderr, "Try 'ketra2-sim --help'.\n");
    return kExitUsage;
}

// The count of messages sent per type: one line per type, "type <code> <name> <count>".
void printReport(const sim::TypeCounts& sent, std::uint64_t messages, std::uint64_t bytes,
                 double seconds, const sim::UnitSettings& settings) {
    // The counters are cast because %llu needs unsigned long long, while std::uint64_t can be
    // unsigned long.
    std::fprintf(stderr,
                 "ketra2-sim: sent %llu messages, %llu bytes in %.3f s (seed %llu, %d bit/s, "
                 "noise %g)\n",
                 static_cast<unsigned long long>(messages), static_cast<unsigned long long>(bytes),
                 seconds, static_cast<unsigned long long>(settings.seed), settings.bitsPerSecond,
                 settings.noiseRate);
    // The type code is also the index into sent, so slots below the first code are not printed. A
    // type that was not sent still gets its line, with 0.
    for (int type = live::kFirstTypeCode; type < sim::kTypeCodes; ++type) {
        const std::string name(sim::TypeName(type));
        std::fprintf(stderr, "type %2d  %-36s %10llu\n", type, name.c_str(),
                     static_cast<unsigned long long>(sent[static_cast<std::size_t>(type)]));
    }
}

void printLineReport(const sim::LineReport& report, const sim::UnitSettings& settings) {
    // The total counts dropped bytes too: 900 written and 100 dropped are reported as 1000 here,
    // and the 100 appear again in the line below.
    printReport(report.sent, report.messages, report.bytesWritten + report.bytesDropped,
                report.seconds, settings);
    std::fprintf(stderr,
                 "ketra2-sim: %llu bytes damaged by noise, %llu bytes not taken by the line\n",
                 static_cast<unsigned long long>(report.bytesDamaged),
                 static_cast<unsigned long long>(report.bytesDropped));
}

// Device and Pty may run without a time limit; Capture is refused without one.
enum class Output { Device, Pty, Capture };

// What the command line asks for.
struct RunOptions {
    // parseCommandLine assigns output only for the other two values; when neither is set, its
    // check for exactly one choice has shown that --pty was given.
    Output output = Output::Pty;
    std::string path;       // the device (Device) or the capture file (Capture)
    std::string savePath;   // --save: a copy of the bytes sent (Device and Pty only)
    double duration = 0.0;  // seconds; 0: until interrupted (Device and Pty only)
    sim::UnitSettings settings;
};

// The options, or nullopt with `status` set: 0 after --help or --version, kExitUsage after a
// message.
std::optional<RunOptions> parseCommandLine(const QStringList& arguments, int& status) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated data acquisition unit: a car lapping a 3.3 km circuit, sent as the live data "
        "stream (GPS, accelerations, wheel speeds, RPM, sixteen analogue inputs, lap beacon, "
        "time pulse) paced at the line speed. Choose one output: --device, --pty or --output. "
        "At the end (or on Ctrl+C) the count of messages sent per type goes to standard error.\n\n"
        "Exit status: 0 done, 2 the output cannot be opened or written, 64 wrong usage."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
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

    // Set ahead of the checks, so that each early return below reports wrong usage; it becomes 0
    // once every value has passed.
    status = kExitUsage;
    // parse() is used because process() would end the program with status 1 on a wrong option,
    // where 64 is wanted. The price is that --help and --version must be handled by hand below.
    if (!parser.parse(arguments)) {
        usageError(qtsupport::ArgumentBytes(parser.errorText()));
        return std::nullopt;
    }
    // showHelp() and showVersion() end the process themselves. They come before the other checks,
    // so --help works without an output being chosen.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) parser.showHelp(0);
    if (parser.isSet(versionOption)) parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        usageError("unexpected argument '" +
                   qtsupport::ArgumentBytes(parser.positionalArguments().first()) + "'");
        return std::nullopt;
    }
    // Counting catches both mistakes with one test: no output gives 0, --pty together with
    // --output gives 2, and both are refused.
    const int outputs = (parser.isSet(deviceOption) ? 1 : 0) + (parser.isSet(ptyOption) ? 1 : 0) +
                        (parser.isSet(outputOption) ? 1 : 0);
    if (outputs != 1) {
        usageError("choose exactly one of --device, --pty and --output");
        return std::nullopt;
    }

    RunOptions options;
    if (parser.isSet(deviceOption)) {
        options.output = Output::Device;
        options.path = qtsupport::ArgumentBytes(parser.value(deviceOption));
    } else if (parser.isSet(outputOption)) {
        options.output = Output::Capture;
        options.path = qtsupport::ArgumentBytes(parser.value(outputOption));
    }
    if (parser.isSet(saveOption)) {
        // Refused rather than ignored: runCapture takes no SavedCopy, so main would create the
        // file and nothing would be written to it.
        if (options.output == Output::Capture) {
            usageError("--save goes with --pty or --device (--output is a file already)");
            return std::nullopt;
        }
        options.savePath = qtsupport::ArgumentBytes(parser.value(saveOption));
    }
    bool ok = false;
    sim::UnitSettings& settings = options.settings;
    settings.bitsPerSecond = parser.value(speedOption).toInt(&ok);
    // toInt() clears ok for text such as "115k" and for numbers too large for an int. The range
    // then refuses 299 and 4000001 and accepts 300 and 4000000.
    if (!ok || settings.bitsPerSecond < kMinSpeed || settings.bitsPerSecond > kMaxSpeed) {
        usageError("--speed must be a whole number of bit/s from 300 to 4000000, not '" +
                   qtsupport::ArgumentBytes(parser.value(speedOption)) + "'");
        return std::nullopt;
    }
    // Only --device is held to the speeds sim::IsStandardSpeed accepts. Checking here gives status
    // 64 before the device is touched.
    if (options.output == Output::Device && !sim::IsStandardSpeed(settings.bitsPerSecond)) {
        usageError("a serial port cannot be set to " + std::to_string(settings.bitsPerSecond) +
                   " bit/s");
        return std::nullopt;
    }
    settings.noiseRate = parser.value(noiseOption).toDouble(&ok);
    if (!ok || !(settings.noiseRate >= 0.0 && settings.noiseRate <= 1.0)) {
        usageError("--noise must be a share from 0 to 1, not '" +
                   qtsupport::ArgumentBytes(parser.value(noiseOption)) + "'");
        return std::nullopt;
    }
    settings.seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok) {
        usageError("--seed must be a whole number from 0 to 18446744073709551615, not '" +
                   qtsupport::ArgumentBytes(parser.value(seedOption)) + "'");
        return std::nullopt;
    }
    if (parser.isSet(durationOption)) {
        options.duration = parser.value(durationOption).toDouble(&ok);
        if (!ok || !std::isfinite(options.duration) || options.duration <= 0.0) {
            usageError("--duration must be a number of seconds above 0, not '" +
                       qtsupport::ArgumentBytes(parser.value(durationOption)) + "'");
            return std::nullopt;
        }
    } else if (options.output == Output::Capture) {
        // The duration is still 0.0 here, and a capture has no line whose pace would hold it back,
        // so it needs an end.
        usageError("--output needs --duration");
        return std::nullopt;
    }
    status = 0;
    return options;
}

// The copy of --save: written by the sending thread as the bytes go out, flushed about once a
// second so that a killed run leaves what it sent until shortly before. The first write error
// stops the copy (the run goes on) and fails the run at the end.
class SavedCopy {
  public:
    // Covers the early returns of the runners, which do not call close(). After an explicit
    // close() this one finds no file and does nothing.
    ~SavedCopy() { close(); }
    bool open(const std::string& path) {
        m_path = path;
        m_file = std::fopen(path.c_str(), "wb");
        if (m_file == nullptr) m_error = "cannot open " + path + ": " + std::strerror(errno);
        // The clock starts here, so the first flush comes a second or more after opening.
        m_lastFlush = std::chrono::steady_clock::now();
        return m_file != nullptr;
    }
    void write(live::ByteSpan bytes) {
        // After the first error later bytes are discarded, since writing on could leave a gap in
        // the middle of the copy. m_error stays set and makes close() return false.
        if (m_file == nullptr || !m_error.empty()) return;
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
            m_error = "cannot write " + m_path + ": " + std::strerror(errno);
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // The age is checked only when bytes arrive. Writes at 0.4 s and 0.8 s may stay in the
        // stdio buffer; one at 1.1 s flushes them all and starts a new second.
        if (now - m_lastFlush >= std::chrono::seconds(1)) {
            m_lastFlush = now;
            if (std::fflush(m_file) != 0) {
                m_error = "cannot write " + m_path + ": " + std::strerror(errno);
            }
        }
    }
    // Closes the file; false (error() says why) when any write failed.
    bool close() {
        // fclose() writes out what is still buffered, so a full disk may show only here. It runs
        // whenever a file is open, but its error is kept only when there is no earlier one, so
        // that the first cause is reported.
        if (m_file != nullptr && std::fclose(m_file) != 0 && m_error.empty()) {
            m_error = "cannot write " + m_path + ": " + std::strerror(errno);
        }
        // fclose() ends the stream even when it fails, so the pointer is cleared in both cases.
        m_file = nullptr;
        // A copy that was not opened has no error and gives true, which lets the runners call
        // close() without asking whether --save was given.
        return m_error.empty();
    }
    [[nodiscard]] bool isOpen() const { return m_file != nullptr; }
    [[nodiscard]] const std::string& error() const { return m_error; }

  private:
    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_error;
    std::chrono::steady_clock::time_point m_lastFlush;
};

// A capture file of the whole duration, or of the seconds reached when interrupted.
int runCapture(const RunOptions& options) {
    // The flag is passed by address so that the writing can end early. An interrupted capture that
    // comes back ok still gives status 0.
    const sim::CaptureResult result = sim::WriteCapture(options.path, options.settings,
                                                        options.duration, &stopsignal::StopFlag());
    if (!result.ok) {
        printError(result.error);
        return kExitOutput;
    }
    printReport(result.sent, result.messages, result.bytes, result.seconds, options.settings);
    std::fprintf(stderr, "ketra2-sim: %llu bytes damaged by noise%s\n",
                 static_cast<unsigned long long>(result.bytesDamaged),
                 result.interrupted ? "; interrupted, the capture is shorter" : "");
    return 0;
}

// A pseudo-terminal of its own, its device printed on standard output; the unit sends from a
// thread of its own while this one watches for the end of the run.
int runPty(const RunOptions& options, SavedCopy& saved) {
    sim::PtyUnit unit(options.settings);
    // Connected before start(), because afterwards the bytes go out on another thread. The lambda
    // keeps a reference to saved, which belongs to main and so outlives unit.
    if (saved.isOpen()) unit.setSentCopy([&saved](live::ByteSpan bytes) { saved.write(bytes); });
    if (!unit.open()) {
        printError(unit.error());
        return kExitOutput;
    }
    std::printf("%s\n", unit.slavePath().c_str());
    // Standard output is fully buffered when it is a pipe; without the flush a script waiting for
    // the path would not get it while the run goes on.
    std::fflush(stdout);
    if (!unit.start()) {
        printError("cannot start sending");
        return kExitOutput;
    }
    const auto begin = std::chrono::steady_clock::now();
    // Looks every 20 ms for a stop request, an error of the unit or the end of the duration, so
    // each is noticed up to about 20 ms late.
    while (!stopsignal::StopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!unit.error().empty()) break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // A duration of 0 means no limit; without the first test such a run would end at the first
        // look.
        if (options.duration > 0.0 && elapsed >= options.duration) break;
    }
    // Must come before saved.close(): SavedCopy has no lock, so closing it here relies on the
    // sending thread having finished.
    unit.stop();
    printLineReport(unit.report(), options.settings);
    // Asked again because sending can fail after the last look in the loop. An error of the line
    // is reported in preference to one of the copy.
    if (!unit.error().empty()) {
        printError(unit.error());
        return kExitOutput;
    }
    if (!saved.close()) {
        printError(saved.error());
        return kExitOutput;
    }
    return 0;
}

// A serial port at the line speed, paced as the unit sends.
int runDevice(const RunOptions& options, SavedCopy& saved) {
    std::string error;
    // From here on this function owns the descriptor, and each path below leads to its close().
    const int fd = sim::OpenSerialLine(options.path, options.settings.bitsPerSecond, error);
    if (fd < 0) {
        printError(error);
        return kExitOutput;
    }
    int status = 0;
    {
        // The writer works on the descriptor without owning it; the enclosing block destroys the
        // writer before the port is drained and closed.
        sim::LineWriter writer(options.settings, fd);
        if (saved.isOpen()) {
            writer.setSentCopy([&saved](live::ByteSpan bytes) { saved.write(bytes); });
        }
        if (!writer.run(options.duration, stopsignal::StopFlag())) {
            printError(options.path + ": " + writer.error());
            status = kExitOutput;
        }
        printLineReport(writer.report(), options.settings);
    }
    // Let the port send what it holds before closing it.
    ::tcdrain(fd);
    ::close(fd);
    // close() stands first in the condition so that the copy is closed even after a line error;
    // its own message appears only when nothing failed before.
    if (!saved.close() && status == 0) {
        printError(saved.error());
        status = kExitOutput;
    }
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Name and version are set before parsing because showVersion() prints them.
    QCoreApplication::setApplicationName(QStringLiteral("ketra2-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION_TEXT));

    int status = 0;
    const std::optional<RunOptions> options =
        parseCommandLine(qtsupport::ArgumentsAsBytes(argc, argv), status);
    if (!options) return status;
    SavedCopy saved;
    // Opened before the output, so a copy that cannot be made ends the program before anything is
    // sent.
    if (!options->savePath.empty() && !saved.open(options->savePath)) {
        printError(saved.error());
        return kExitOutput;
    }
    stopsignal::InstallStopHandlers();
    // With the signal ignored, a write beyond the file size limit fails with an error that can be
    // reported, instead of killing the process.
    stopsignal::IgnoreFileSizeSignal();
    switch (options->output) {
        case Output::Capture:
            return runCapture(*options);
        case Output::Pty:
            return runPty(*options, saved);
        case Output::Device:
            return runDevice(*options, saved);
    }
    // Each Output value returns inside the switch; this gives main a result on the path the
    // compiler cannot rule out.
    return kExitUsage;
}
