// SPDX-License-Identifier: GPL-3.0-or-later
// ketra2-decode: decodes the acquisition unit's live data stream to CSV, from a capture file,
// a raw byte file, standard input or a serial device: one row per message, or (--wide, --laps)
// the session's tables.
//
// Exit status, as every program of the project: 0 at the end of the input or after
// SIGINT/SIGTERM; 1 when the input is damaged (a capture that cannot be read or ends in a damaged
// record, a damaged --config file); 2 when the input or the output cannot be opened, read or
// written (also when the device goes away); 64 when the command line is wrong. A damaged stream
// is no error: its unreadable bytes are counted as skipped. A line of the --math file with a
// problem gives 1 too.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSerialPort>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "csvoutput.h"
#include "engineering/channels.h"
#include "engineering/laps.h"
#include "fileio/fileio.h"
#include "mathchannels/evaluate.h"
#include "qtsupport/arguments.h"
#include "qtsupport/bytes.h"
#include "qtsupport/serialline.h"
#include "session/capture.h"
#include "session/export.h"
#include "session/input.h"
#include "session/session.h"
#include "session/streamsummary.h"
#include "stopsignal/stopsignal.h"

namespace {

constexpr int kExitDamaged = 1;
constexpr int kExitFile = 2;
constexpr int kExitUsage = 64;
constexpr qint32 kDefaultSpeed = 115200;

void printError(const std::string& text) {
    std::fprintf(stderr, "ketra2-decode: %s\n", text.c_str());
}

// ---- Command line

// File names are the argument's bytes (qtsupport/arguments.h).
struct Options {
    std::string file;  // capture file, "-" for standard input (without --port)
    bool usePort = false;
    std::string port;  // serial device, with usePort
    qint32 speed = kDefaultSpeed;
    std::string output;  // CSV file; empty: standard output
    enum class Table { Messages, Wide, Laps, Summary } table = Table::Messages;
    double rate = 50.0;           // rows per second of the wide table
    std::string config;           // --config: channel records whose engineering columns --wide adds
    std::string math;             // --math: math channels whose columns --wide adds
    std::vector<double> sectors;  // --sectors: boundaries in metres, with --laps
    bool best = false;            // --best: the theoretical best instead of the laps
    QStringList stats;            // --stats: channels whose min, mean and max --laps adds
    bool keepImplausible = false;  // --keep-implausible: the tables as decoded, unjudged
};

// The options, or nullopt with `status` set: 0 after --help or --version, kExitUsage after a
// message.
std::optional<Options> parseCommandLine(const QStringList& arguments, int& status) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decodes the live data stream of the acquisition unit to CSV on standard output:\n"
        "offset,type,length,v0,v1,v2, one row per message. A summary goes to standard error.\n\n"
        "Exit status: 0 done, 1 damaged input, 2 input or output cannot be opened, read or "
        "written, 64 wrong usage."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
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
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the CSV to FILE instead (put in place when the run ends; an "
                       "earlier FILE stays as it was if the run fails)."),
        QStringLiteral("FILE"));
    const QCommandLineOption wideOption(
        QStringLiteral("wide"),
        QStringLiteral("Write one row per time step instead: Time [s], Lap, then the latest value "
                       "of every quantity."));
    const QCommandLineOption rateOption(
        QStringLiteral("rate"),
        QStringLiteral("Rows per second with --wide (default 50, at most 1000000)."),
        QStringLiteral("HZ"), QStringLiteral("50"));
    const QCommandLineOption lapsOption(
        QStringLiteral("laps"),
        QStringLiteral("Write the complete laps instead: Lap, Start [s], Lap Time [s], Maximum "
                       "Speed [m/s], Distance [m]."));
    const QCommandLineOption summaryOption(
        QStringLiteral("summary"),
        QStringLiteral("Write what the input holds instead of its rows: messages per type, "
                       "bytes skipped and the duration."));
    parser.addOption(portOption);
    parser.addOption(speedOption);
    parser.addOption(summaryOption);
    parser.addOption(outputOption);
    parser.addOption(wideOption);
    parser.addOption(rateOption);
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("With --wide: add a column per channel of FILE (a display unit's "
                       "configuration file, or a channel CSV such as DefaultVariables.csv), "
                       "named \"Name [Units]\", the input through the channel's polynomial."),
        QStringLiteral("FILE"));
    const QCommandLineOption sectorsOption(
        QStringLiteral("sectors"),
        QStringLiteral("With --laps: add the columns S1 [s], S2 [s], ... of the sectors between "
                       "the boundaries D1,D2,... (metres from the beacon, ascending)."),
        QStringLiteral("D1,D2,..."));
    const QCommandLineOption bestOption(
        QStringLiteral("best"),
        QStringLiteral("With --laps --sectors: write the theoretical best instead (the best time "
                       "of each sector, its lap, and their sum)."));
    const QCommandLineOption statsOption(
        QStringLiteral("stats"),
        QStringLiteral("With --laps: add \"NAME min\", \"NAME mean\" and \"NAME max\" per "
                       "channel (mean over time), e.g. \"Speed [m/s],Channel 3 [V]\"; with "
                       "--config and --math their channels too."),
        QStringLiteral("NAMES"));
    parser.addOption(lapsOption);
    parser.addOption(configOption);
    const QCommandLineOption keepOption(
        QStringLiteral("keep-implausible"),
        QStringLiteral("With --wide or --laps: keep the samples the plausibility rules reject "
                       "(false messages of a noisy line) in the table, laps and time base."));
    parser.addOption(keepOption);
    const QCommandLineOption mathOption(
        QStringLiteral("math"),
        QStringLiteral("With --wide: add a column per math channel of FILE, after those of "
                       "--config (lines \"Name [unit] = expression\", other channels named in "
                       "double quotes); with --laps: its channels may be named in --stats."),
        QStringLiteral("FILE"));
    parser.addOption(mathOption);
    parser.addOption(sectorsOption);
    parser.addOption(bestOption);
    parser.addOption(statsOption);

    status = kExitUsage;
    if (!parser.parse(arguments)) {
        printError(parser.errorText().toStdString() + " (see --help)");
        return std::nullopt;
    }
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) parser.showHelp(0);
    if (parser.isSet(versionOption)) parser.showVersion();

    const QStringList files = parser.positionalArguments();
    Options options;
    options.port = qtsupport::ArgumentBytes(parser.value(portOption));
    options.output = qtsupport::ArgumentBytes(parser.value(outputOption));
    const bool usePort = options.usePort = parser.isSet(portOption);
    if (files.size() > 1 || (usePort && !files.isEmpty())) {
        printError("give one FILE, or --port DEVICE (see --help)");
        return std::nullopt;
    }
    if (parser.isSet(speedOption) && !usePort) {
        printError("--speed needs --port");
        return std::nullopt;
    }
    bool speedOk = false;
    options.speed = parser.value(speedOption).toInt(&speedOk);
    if (!speedOk || options.speed <= 0) {
        printError("the speed must be a positive number of bit/s, not \"" +
                   qtsupport::ArgumentBytes(parser.value(speedOption)) + "\"");
        return std::nullopt;
    }
    if (int(parser.isSet(wideOption)) + int(parser.isSet(lapsOption)) +
            int(parser.isSet(summaryOption)) >
        1) {
        printError("give one of --wide, --laps and --summary");
        return std::nullopt;
    }
    if (parser.isSet(wideOption)) options.table = Options::Table::Wide;
    if (parser.isSet(lapsOption)) options.table = Options::Table::Laps;
    if (parser.isSet(summaryOption)) options.table = Options::Table::Summary;
    if (options.table != Options::Table::Messages && usePort) {
        printError("--wide, --laps and --summary read a FILE or standard input, not --port");
        return std::nullopt;
    }
    if (parser.isSet(rateOption) && options.table != Options::Table::Wide) {
        printError("--rate needs --wide");
        return std::nullopt;
    }
    const bool laps = options.table == Options::Table::Laps;
    if (parser.isSet(configOption) && options.table != Options::Table::Wide && !laps) {
        printError("--config needs --wide or --laps");
        return std::nullopt;
    }
    if ((parser.isSet(sectorsOption) || parser.isSet(bestOption) || parser.isSet(statsOption)) &&
        !laps) {
        printError("--sectors, --best and --stats need --laps");
        return std::nullopt;
    }
    if (parser.isSet(bestOption) && !parser.isSet(sectorsOption)) {
        printError("--best needs --sectors");
        return std::nullopt;
    }
    if (parser.isSet(sectorsOption)) {
        for (const QString& part : parser.value(sectorsOption).split(QLatin1Char(','))) {
            bool ok = false;
            const double metres = part.trimmed().toDouble(&ok);
            if (!ok) {
                printError("a sector boundary must be a distance in metres, not \"" +
                           part.trimmed().toStdString() + "\"");
                return std::nullopt;
            }
            options.sectors.push_back(metres);
        }
        if (const std::string error = engineering::CheckSectorBoundaries(options.sectors);
            !error.empty()) {
            printError(error);
            return std::nullopt;
        }
    }
    options.best = parser.isSet(bestOption);
    if (parser.isSet(statsOption)) {
        for (const QString& name : parser.value(statsOption).split(QLatin1Char(','))) {
            if (!name.trimmed().isEmpty()) options.stats << name.trimmed();
        }
        if (options.stats.isEmpty()) {
            printError("--stats needs channel names, e.g. \"Speed [m/s]\"");
            return std::nullopt;
        }
    }
    options.config = qtsupport::ArgumentBytes(parser.value(configOption));
    if (parser.isSet(mathOption) && options.table != Options::Table::Wide && !laps) {
        printError("--math needs --wide or --laps");
        return std::nullopt;
    }
    options.math = qtsupport::ArgumentBytes(parser.value(mathOption));
    options.keepImplausible = parser.isSet(keepOption);
    if (options.keepImplausible && options.table != Options::Table::Wide &&
        options.table != Options::Table::Laps) {
        printError("--keep-implausible needs --wide or --laps");
        return std::nullopt;
    }
    bool rateOk = false;
    options.rate = parser.value(rateOption).toDouble(&rateOk);
    if (!rateOk || !(options.rate > 0.0) || !(options.rate <= session::kMaxWideRate)) {
        printError(
            "the rate must be a positive number of rows per second, at most 1000000, not \"" +
            qtsupport::ArgumentBytes(parser.value(rateOption)) + "\"");
        return std::nullopt;
    }
    options.file = files.isEmpty() ? std::string("-") : qtsupport::ArgumentBytes(files.first());
    status = 0;
    return options;
}

// ---- Output

// Whether --output names the regular file `read` (by any name), which the run reads: the
// decoding would replace it. Says so, calling it `what`.
bool outputReplaces(const Options& options, const struct stat& read, const std::string& what) {
    struct stat output {};
    if (options.output.empty() || !S_ISREG(read.st_mode) ||
        ::stat(options.output.c_str(), &output) != 0 || read.st_dev != output.st_dev ||
        read.st_ino != output.st_ino) {
        return false;
    }
    printError("cannot write \"" + options.output + "\": it is " + what);
    return true;
}

// The same for the input `inputFd`: its recording would be lost.
bool outputIsInput(const Options& options, int inputFd) {
    struct stat input {};
    return ::fstat(inputFd, &input) == 0 && outputReplaces(options, input, "the input");
}

// Standard output, or the file named by --output (by the rule of fileio::FileWriter).
bool openOutput(const Options& options, fileio::FileWriter& writer) {
    const fileio::WriteResult opened =
        options.output.empty() ? writer.openStandardOutput() : writer.open(options.output);
    if (!opened.ok()) printError(opened.message);
    return opened.ok();
}

// Ends the output: the last rows, the file put in place, the summary. A failed write ends the
// run with kExitFile; the rows of a run that failed on its input are still kept.
int finishRun(CsvOutput& csv, fileio::FileWriter& writer, int status) {
    csv.finish();
    csv.flush();
    if (csv.failed()) {
        printError(csv.writeResult().message);
        writer.abort();
        status = kExitFile;
    } else {
        const fileio::WriteResult committed = writer.commit();
        if (!committed.ok()) {
            printError(committed.message);
            status = kExitFile;
        }
    }
    std::fprintf(stderr, "%s\n", csv.summary().c_str());
    return status;
}

// ---- Inputs

// The input: a file, a FIFO, a device or standard input. A signal also ends the wait for a FIFO's
// writer (as the end of an empty input) and for bytes that do not come.
struct FileInput {
    session::Input input;
    std::string name;  // as messages name it
    int fd = -1;
};

bool stopRequested() {
    return stopsignal::StopRequested();
}

// Opens the input before anything is written; a folder is refused.
bool openFileInput(const std::string& path, FileInput& input) {
    input.name = path == "-" ? std::string("standard input") : "\"" + path + "\"";
    if (input.input.open(path, input.name, stopRequested) == session::Input::Opened::Failed) {
        printError(input.input.error());
        return false;
    }
    input.fd = input.input.descriptor();
    return true;
}

// Feeds the input to `capture` until its end, a signal, `more()` turning false or a failed read;
// then, unless stopped, ends the capture and names a damaged one. kExitFile when the input could
// not be read, kExitDamaged when its capture is damaged, else 0.
template <typename OnStream, typename More>
int readCapture(FileInput& input, session::CaptureParser& capture, OnStream&& onStream,
                More&& more) {
    std::array<std::uint8_t, 64 * 1024> buffer{};
    int status = 0;
    while (!stopsignal::StopRequested() && more() && capture.good()) {
        const session::Input::Read got = input.input.read(buffer, stopRequested);
        if (got.status == session::Input::Status::End ||
            got.status == session::Input::Status::Stopped) {
            break;
        }
        if (got.status == session::Input::Status::Failed) {
            printError(input.input.error());
            status = kExitFile;
            break;
        }
        capture.feed(session::ByteSpan(buffer.data(), got.bytes), onStream);
    }
    if (status == 0 && !stopsignal::StopRequested()) {
        capture.finish(onStream);
        if (capture.status() != session::ReadStatus::Ok)
            printError(input.name + ": " + capture.describe());
        if (!capture.good()) status = kExitDamaged;
    }
    return status;
}

// Reads to the end of the input, a signal, or the first failed read or write.
int decodeFile(const Options& options) {
    FileInput input;
    if (!openFileInput(options.file, input) || outputIsInput(options, input.fd)) return kExitFile;
    fileio::FileWriter writer;
    if (!openOutput(options, writer)) return kExitFile;
    CsvOutput csv(writer);
    csv.writeHeader();
    // A capture's records or a raw file's bytes: the stream, either way.
    session::CaptureParser capture;
    const int status = readCapture(
        input, capture, [&csv](std::int64_t, session::ByteSpan bytes) { csv.feed(bytes); },
        [&csv] { return !csv.failed(); });
    return finishRun(csv, writer, status);
}

// --summary: reads the whole input, then writes what it holds.
int summarise(const Options& options) {
    FileInput input;
    if (!openFileInput(options.file, input) || outputIsInput(options, input.fd)) return kExitFile;
    session::CaptureParser capture;
    session::StreamSummary summary;
    const int status = readCapture(
        input, capture,
        [&summary, &capture](std::int64_t micros, session::ByteSpan bytes) {
            summary.feed(micros, bytes, capture.info().header.bitsPerSecond);
        },
        [] { return true; });
    // What came before a failure is still summed up.
    summary.finish(capture.info().header.bitsPerSecond);
    session::StreamStats judged;  // the samples the plausibility rules reject
    judged.rejected = summary.rejections().rejected();
    judged.totalRejected = summary.rejections().total();
    fileio::FileWriter writer;
    if (!openOutput(options, writer)) return kExitFile;
    fileio::WriteResult written = writer.write(summary.report() + session::RejectionReport(judged));
    if (written.ok()) written = writer.commit();
    if (!written.ok()) {
        printError(written.message);
        writer.abort();
        return kExitFile;
    }
    return status;
}

// A session's text tables written through the output's FileWriter.
class TableSink final : public session::TextSink {
  public:
    explicit TableSink(fileio::FileWriter& writer) : m_writer(writer) {}
    bool write(std::string_view text) override {
        m_result = m_writer.write(text);
        return m_result.ok();
    }
    [[nodiscard]] std::string errorText() const override { return m_result.message; }
    [[nodiscard]] const fileio::WriteResult& result() const { return m_result; }

  private:
    fileio::FileWriter& m_writer;
    fileio::WriteResult m_result;
};

// The channel of --stats named `name`: a quantity by its row caption, else a channel of --config
// or of --math by its label.
std::optional<engineering::StatChannel> statChannel(const session::Session& decoded,
                                                    const engineering::EvaluatedSet& evaluated,
                                                    const mathchannels::Evaluation& math,
                                                    const QString& name) {
    const std::string wanted = name.toStdString();
    for (const live::QuantityInfo& info : live::Quantities()) {
        if (live::QuantityLabel(info) == wanted) {
            return engineering::StatChannel{wanted, decoded.series(info.quantity),
                                            std::max(3, info.decimals)};
        }
    }
    for (std::size_t k = 0; k < evaluated.channels.size(); ++k) {
        if (evaluated.channels[k].label() == wanted) {
            const engineering::Series& series = evaluated.series[k];
            return engineering::StatChannel{wanted,
                                            {series.time, {}, series.values},
                                            std::max(3, evaluated.channels[k].decimals)};
        }
    }
    for (const mathchannels::MathChannel& channel : math.channels) {
        if (channel.definition.label() == wanted) {
            return engineering::StatChannel{
                wanted, {channel.series.time, {}, channel.series.values}, 3};
        }
    }
    return std::nullopt;
}

// --math: the file read and its expressions checked against the channels' names, before the
// input is decoded. 0, or the exit status.
int readMathFile(const Options& options, const engineering::ChannelSet& channels,
                 mathchannels::MathFile& math) {
    struct stat info {};
    if (::stat(options.math.c_str(), &info) == 0 &&
        outputReplaces(options, info, "the --math file")) {
        return kExitFile;
    }
    mathchannels::FileLoad loaded = mathchannels::LoadMathFile(options.math);
    if (!loaded.ok) {
        printError(loaded.error);
        return kExitFile;
    }
    const session::Session none;
    const engineering::EvaluatedSet noValues = engineering::EvaluateAll(none, channels);
    std::vector<mathchannels::Input> inputs = mathchannels::SessionInputs(none);
    std::ranges::move(mathchannels::EngineeringInputs(noValues), std::back_inserter(inputs));
    std::vector<mathchannels::Problem> problems = loaded.file.problems;
    std::ranges::move(mathchannels::EvaluateMath(loaded.file.definitions, inputs).problems,
                      std::back_inserter(problems));
    if (!problems.empty()) {
        std::ranges::stable_sort(problems, {}, &mathchannels::Problem::line);
        for (const mathchannels::Problem& problem : problems) {
            printError(problem.text(options.math));
        }
        return kExitDamaged;
    }
    math = std::move(loaded.file);
    return 0;
}

// --wide and --laps: the whole input is decoded into a session, then its table is written.
int writeTable(const Options& options) {
    // The channel records first: a wrong file is reported before the input is decoded.
    engineering::ChannelSet channels;
    if (!options.config.empty()) {
        struct stat config {};
        if (::stat(options.config.c_str(), &config) == 0 &&
            outputReplaces(options, config, "the --config file")) {
            return kExitFile;
        }
        engineering::LoadResult loaded = engineering::LoadChannelFile(options.config);
        if (!loaded.ok) {
            printError(loaded.error);
            return loaded.damaged ? kExitDamaged : kExitFile;
        }
        channels = std::move(loaded.set);
    }
    mathchannels::MathFile math;
    if (!options.math.empty()) {
        const int status = readMathFile(options, channels, math);
        if (status != 0) return status;
    }
    FileInput input;
    if (!openFileInput(options.file, input) || outputIsInput(options, input.fd)) return kExitFile;
    session::LoadOptions load;
    load.keepImplausible = options.keepImplausible;
    // Ctrl+C ends the input as its end would: the table of what came until then.
    load.endInput = &stopsignal::StopFlag();
    session::Session decoded;
    const session::LoadResult loaded = session::LoadSessionInput(input.input, load, decoded);
    if (!loaded.ok) {
        printError(loaded.error);
        return loaded.ioError ? kExitFile : kExitDamaged;
    }
    // A record cut by the signal is no damage of the file.
    if (!loaded.warning.empty() && !loaded.ended) printError(loaded.warning);

    fileio::FileWriter writer;
    if (!openOutput(options, writer)) return kExitFile;
    TableSink sink(writer);
    session::ExportResult written;
    if (options.table == Options::Table::Wide) {
        session::WideOptions wide;
        wide.rate = options.rate;
        // Once Ctrl+C has ended the input, the table of what came is written whole.
        if (!loaded.ended) wide.cancel = &stopsignal::StopFlag();
        const engineering::EvaluatedSet evaluated = engineering::EvaluateAll(decoded, channels);
        wide.extraColumns = evaluated.wideColumns();
        std::vector<mathchannels::Input> inputs = mathchannels::SessionInputs(decoded);
        std::ranges::move(mathchannels::EngineeringInputs(evaluated), std::back_inserter(inputs));
        const mathchannels::Evaluation computed =
            mathchannels::EvaluateMath(math.definitions, inputs, {&decoded});
        std::ranges::move(computed.wideColumns(), std::back_inserter(wide.extraColumns));
        written = session::WriteWideCsv(decoded, wide, sink);
    } else {
        engineering::LapTableOptions lapOptions;
        lapOptions.sectors = options.sectors;
        const engineering::EvaluatedSet evaluated = engineering::EvaluateAll(decoded, channels);
        mathchannels::Evaluation computed;
        if (!options.stats.isEmpty()) {
            std::vector<mathchannels::Input> inputs = mathchannels::SessionInputs(decoded);
            std::ranges::move(mathchannels::EngineeringInputs(evaluated),
                              std::back_inserter(inputs));
            computed = mathchannels::EvaluateMath(math.definitions, inputs, {&decoded});
        }
        for (const QString& name : options.stats) {
            std::optional<engineering::StatChannel> found =
                statChannel(decoded, evaluated, computed, name);
            if (!found) {
                printError("no channel named \"" + name.toStdString() +
                           "\" (the names are the monitor's row captions, \"Speed [m/s]\", "
                           "with --config its channels' \"Name [Units]\" and with --math "
                           "its channels' \"Name [unit]\")");
                writer.abort();
                return kExitUsage;
            }
            lapOptions.stats.push_back(std::move(*found));
        }
        const engineering::LapTableData table = engineering::LapTable(decoded, lapOptions);
        if (!table.sectorsUnavailable.empty()) printError(table.sectorsUnavailable);
        written = options.best
                      ? engineering::WriteBestSectorsCsv(table, sink)
                      : engineering::WriteLapTableCsv(table, engineering::kDecodeLapColumns, sink);
    }
    if (!written.ok && !written.cancelled) {
        printError(sink.result().ok() ? written.error : sink.result().message);
        writer.abort();
        return kExitFile;
    }
    const fileio::WriteResult committed = writer.commit();
    if (!committed.ok()) {
        printError(committed.message);
        return kExitFile;
    }
    const session::StreamStats& stats = decoded.stats();
    std::fprintf(stderr, "%llu rows, %llu messages, %llu bytes skipped\n",
                 static_cast<unsigned long long>(written.rows),
                 static_cast<unsigned long long>(stats.totalMessages),
                 static_cast<unsigned long long>(stats.bytesSkipped));
    // A damaged record ended the input early: the table holds what came before it.
    return loaded.status == session::ReadStatus::DamagedRecord ? kExitDamaged : 0;
}

// A serial device at `speed` bit/s, 8 data bits, no parity, 1 stop bit: rows are written as the
// messages arrive, until a signal, the device goes away, or a write fails.
int decodePort(QCoreApplication& app, const Options& options) {
    QSerialPort port;
    port.setPortName(QFile::decodeName(QByteArray::fromStdString(options.port)));
    if (!qtsupport::ConfigureLine8N1(port, options.speed) || !port.open(QIODevice::ReadOnly)) {
        printError("cannot open " + options.port + ": " + port.errorString().toStdString());
        return kExitFile;
    }
    fileio::FileWriter writer;
    if (!openOutput(options, writer)) return kExitFile;
    CsvOutput csv(writer);
    csv.writeHeader();  // also tells a watching program that the device is open
    int status = 0;
    const QObject receiver;  // ends both connections before what they capture goes

    QObject::connect(&port, &QSerialPort::readyRead, &receiver, [&] {
        csv.feed(qtsupport::AsByteSpan(port.readAll()));
        if (!csv.flush()) app.exit();  // finishRun reports it
    });
    QObject::connect(&port, &QSerialPort::errorOccurred, &receiver,
                     [&](QSerialPort::SerialPortError error) {
                         if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
                             return;
                         if (status == 0) {
                             // The error text of a vanished device is often a stale one; the name
                             // is what matters.
                             printError("device " + options.port + " went away");
                             status = kExitFile;
                         }
                         app.exit();
                     });
    stopsignal::QuitOnStopRequest(app);
    if (!csv.failed()) app.exec();

    // Bytes that arrived before the end still count.
    if (status == 0 && port.isOpen()) csv.feed(qtsupport::AsByteSpan(port.readAll()));
    port.close();
    return finishRun(csv, writer, status);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ketra2-decode"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION_TEXT));

    int status = 0;
    const std::optional<Options> options =
        parseCommandLine(qtsupport::ArgumentsAsBytes(argc, argv), status);
    if (!options) return status;
    stopsignal::InstallStopHandlers();
    stopsignal::IgnoreFileSizeSignal();
    if (options->usePort) return decodePort(app, *options);
    if (options->table == Options::Table::Summary) return summarise(*options);
    if (options->table != Options::Table::Messages) return writeTable(*options);
    return decodeFile(*options);
}
