// SPDX-License-Identifier: GPL-3.0-or-later
// dashcfg: builds configuration files from the default CSV tables (optionally with an
// imported file applied), dumps configuration files as JSON, and checks a configuration against
// a recorded session.
//
// Exit status: 0 done, 1 damaged configuration file or a named CSV without any record (nothing
// written), 2 a file could not be read or written (also one larger than the limit: 16 MB for a
// CSV, 19,892 bytes for a configuration file), 64 wrong usage. check: 0 no finding, 1 findings,
// 2 a file could not be read or is damaged, 64 wrong usage.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "installdirs.h"
#include "version.h"

#include "config/checks.h"
#include "config/configfile.h"
#include "config/defaults.h"
#include "config/tables.h"
#include "engineering/configcheck.h"
#include "fileio/fileio.h"
#include "qtsupport/arguments.h"
#include "session/session.h"

namespace {

// Turns a command line into one of three jobs (build, dump, check) and hands the job's result back
// as the exit status. main sorts out the command, the number of arguments and the options that do
// not belong to dump or check before it calls a runner; runBuild checks its own variant and
// output. The runners read whole files under a size limit, let the config and engineering
// libraries decode and judge them, and stop at the first failure that has an exit status. JSON and
// findings go to standard output and messages to standard error, so piped output holds no
// messages.
constexpr int kExitCorrupt = 1;
constexpr int kExitFile = 2;
constexpr int kExitUsage = 64;

// Arguments are taken byte for byte (qtsupport/arguments.h); toBytes gives the bytes back.
std::string toBytes(const QString& argument) {
    return qtsupport::ArgumentBytes(argument);
}

// Messages may carry file names: written as the bytes they are.
void printError(std::string_view text) {
    // Written by length and not as a format string, so a percent sign in a file name is printed as
    // it stands.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

// Converts back to the original bytes first, so that a path held in a QString is shown as the user
// typed it.
void printError(const QString& text) {
    printError(toBytes(text));
}

void printCorrupt() {
    printError(config::kCorruptDataText);
}

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(toBytes(path));
}

// A configuration file (at most the largest one there can be), or nullopt after a message
// naming it.
std::optional<fileio::ReadResult> readConfigFile(const QString& path) {
    // The limit is passed to the read itself, so an oversized file comes back as a failed read
    // with its own message and does not reach the decoder.
    fileio::ReadResult read = fileio::ReadFileBounded(toPath(path), config::kMaxConfigFileSize);
    if (!read.ok()) {
        printError("dashcfg: " + read.message);
        return std::nullopt;
    }
    return read;
}

// Latin-1 maps every byte to the character of the same number, so no byte can fail to convert:
// 0xB0 becomes the degree sign, which the JSON then carries as UTF-8.
QString singleByteText(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Works in memory from start to end: load the default tables, lay the import over them, build the
// image, and write it last. Every earlier return therefore leaves the output file untouched.
int runBuild(const QCommandLineParser& parser) {
    const QString variantName = parser.value(QStringLiteral("variant"));
    // The parser's default for --variant is also "quadrant", so leaving the option out and naming
    // it end up here with the same value.
    config::ToolVariant variant = config::ToolVariant::Quadrant;
    if (variantName == QLatin1String("dashboard")) {
        variant = config::ToolVariant::Dashboard;
    } else if (variantName != QLatin1String("quadrant")) {
        printError(QStringLiteral("dashcfg: --variant must be quadrant or dashboard"));
        return kExitUsage;
    }
    if (!parser.isSet(QStringLiteral("output"))) {
        printError(QStringLiteral("dashcfg: build needs --output FILE.dat"));
        return kExitUsage;
    }
    const QString output = parser.value(QStringLiteral("output"));

    // The default files beside the program, else in the installed data folder, as the
    // configuration tool reads them at start-up.
    const std::filesystem::path folder =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    // The order matters, as the folder beside the program is to win over the installed one.
    // lexically_normal resolves ".." by text alone, so the folder need not exist.
    const std::vector<std::filesystem::path> folders = {
        folder, (folder / DASHTOOLS_DATA_FROM_PROGRAMS).lexically_normal()};
    const bool namedChannels = parser.isSet(QStringLiteral("channels"));
    const bool namedDisplays = parser.isSet(QStringLiteral("displays"));
    const std::filesystem::path channelFile =
        namedChannels ? toPath(parser.value(QStringLiteral("channels")))
                      : config::FindDefaultFile(config::kChannelFileName, folders);
    const std::filesystem::path displayFile =
        namedDisplays ? toPath(parser.value(QStringLiteral("displays")))
                      : config::FindDefaultFile(config::DefaultDisplayFileName(variant), folders);

    config::ConfigTables tables;
    // Fills the tables and reports problems instead of failing, so the loop below decides which of
    // them end the build.
    const config::LoadReport report =
        config::LoadTablesFromFiles(tables, variant, channelFile, displayFile);
    // An issue with a file found by default is printed and the build goes on; the two kinds
    // singled out below end it when the file was named on the command line.
    for (const config::LoadIssue& issue : report) {
        // A file named on the command line must be read: building from the built-in copy
        // instead would hide a mistyped path in a batch.
        const bool named = (namedChannels && issue.file == channelFile.string()) ||
                           (namedDisplays && issue.file == displayFile.string());
        if (issue.kind == config::LoadIssue::Kind::Unreadable && named) {
            printError("dashcfg: cannot read \"" + issue.file + "\": " + issue.detail);
            return kExitFile;
        }
        // Nor may it hold no record at all: that is no table (a file saved with semicolons).
        if (issue.kind == config::LoadIssue::Kind::NoRecords && named) {
            printError("dashcfg: \"" + issue.file + "\" holds no line of " +
                       std::to_string(issue.count) + " comma-separated fields; nothing written");
            return kExitCorrupt;
        }
        printError(config::DescribeLoadIssue(issue));
    }
    config::CheckAllChannels(tables);

    if (parser.isSet(QStringLiteral("import"))) {
        // Copied before the import changes the tables, because the fit is judged against the
        // tables as they were.
        const config::ConfigTables before = tables;
        const std::optional<fileio::ReadResult> imported =
            readConfigFile(parser.value(QStringLiteral("import")));
        if (!imported) return kExitFile;
        // The same bytes are used twice: ReadConfigFile gives the contents that the fit note
        // needs, and ExtractConfigFile applies them to the tables. If the first finds them
        // damaged, the second is not called.
        const std::optional<config::ConfigFileContents> contents =
            config::ReadConfigFile(imported->bytes());
        if (!contents || config::ExtractConfigFile(tables, imported->bytes()) ==
                             config::ExtractResult::Corrupt) {
            printCorrupt();
            return kExitCorrupt;
        }
        // Run a second time because the import may have replaced channels that the first check had
        // already been through.
        config::CheckAllChannels(tables);
        // A file of the other unit applies what fits; what did not is said, not dropped silently.
        const std::string note =
            config::DescribeImportFit(config::CheckImportFit(before, *contents), variant);
        // The note is information and not an error: the build goes on and can still exit with 0.
        if (!note.empty()) {
            printError("dashcfg: \"" + toBytes(parser.value(QStringLiteral("import"))) +
                       "\": " + note);
        }
    }

    config::Bytes image;
    config::BuildConfigFile(tables, image);

    // A failure leaves the old file as it was (see fileio.h for devices, links and folders).
    const fileio::WriteResult written = fileio::WriteFileSafely(toPath(output), image);
    if (!written.ok()) {
        printError("dashcfg: " + written.message);
        return kExitFile;
    }
    return 0;
}

// Arrays keep the order of the file. QJsonObject sorts its keys, so in the text "abbreviation"
// comes before "channel" names such as "number" whatever the order of the assignments here. A
// coefficient or alarm that is not a finite number would be written as null, since JSON has no
// form for it.
QJsonDocument contentsToJson(const config::ConfigFileContents& contents) {
    QJsonArray channels;
    for (const config::ChannelRecord& c : contents.Channels) {
        QJsonArray poly;
        for (const double coefficient : c.PolyCoeffs) poly.append(coefficient);
        QJsonObject channel;
        channel[QStringLiteral("number")] = static_cast<int>(c.ChannelNumber);
        channel[QStringLiteral("poly")] = poly;
        channel[QStringLiteral("high_alarm")] = c.HighAlarm;
        channel[QStringLiteral("low_alarm")] = c.LowAlarm;
        channel[QStringLiteral("name")] = singleByteText(c.ChannelName);
        channel[QStringLiteral("abbreviation")] = singleByteText(c.ChannelAbbreviation);
        channel[QStringLiteral("units")] = singleByteText(c.ChannelUnits);
        channel[QStringLiteral("decimal_places")] = static_cast<int>(c.DecimalPlaces);
        channels.append(channel);
    }
    QJsonArray pages;
    for (const config::FilePage& p : contents.Pages) {
        // Not called "slots", which the Qt headers define as a macro unless their keywords are
        // switched off.
        QJsonArray slotArray;
        for (const config::DisplaySlot& s : p.Record.Slots) {
            QJsonObject slot;
            slot[QStringLiteral("channel")] = static_cast<int>(s.ChannelNumber);
            slot[QStringLiteral("type")] = static_cast<int>(s.Type);
            slotArray.append(slot);
        }
        QJsonObject page;
        page[QStringLiteral("page")] = static_cast<int>(p.Page);
        page[QStringLiteral("slots")] = slotArray;
        pages.append(page);
    }
    QJsonObject root;
    root[QStringLiteral("channels")] = channels;
    root[QStringLiteral("pages")] = pages;
    return QJsonDocument(root);
}

// Decodes the whole file before printing anything, so a damaged one leaves standard output empty
// instead of holding half a JSON document.
int runDump(const QString& path) {
    const std::optional<fileio::ReadResult> file = readConfigFile(path);
    if (!file) return kExitFile;
    const std::optional<config::ConfigFileContents> contents =
        config::ReadConfigFile(file->bytes());
    if (!contents) {
        printCorrupt();
        return kExitCorrupt;
    }
    const QByteArray json = contentsToJson(*contents).toJson(QJsonDocument::Indented);
    // fwrite may only fill the stream's buffer. A full disk behind a redirect can then show up no
    // sooner than the flush, so both results count.
    if (std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout) !=
            static_cast<std::size_t>(json.size()) ||
        std::fflush(stdout) != 0) {
        printError(QStringLiteral("dashcfg: cannot write to standard output"));
        return kExitFile;
    }
    return 0;
}

// The findings of a configuration (a .dat, or a channel CSV) against a session, one a line.
int runCheck(const QString& sessionPath, const QString& configPath) {
    // Both branches below end by filling these records, after which the check no longer depends on
    // the kind of file they came from.
    std::vector<config::ChannelRecord> records;
    const std::string configName = toBytes(configPath);
    // The name alone decides how the file is read: "Table.CSV" is parsed as a channel table, and
    // any other ending is taken for a configuration file.
    if (configPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        fileio::ReadResult read =
            fileio::ReadFileBounded(toPath(configPath), config::kMaxDefaultFileSize);
        if (!read.ok()) {
            printError("dashcfg: " + read.message);
            return kExitFile;
        }
        // Only the channel table is filled in. The tables object is here because CheckAllChannels
        // works on a whole set.
        config::ConfigTables tables;
        tables.ChannelTable = config::ParseChannelFile(read.data);
        config::CheckAllChannels(tables);
        records = tables.ChannelTable;
    } else {
        const std::optional<fileio::ReadResult> file = readConfigFile(configPath);
        if (!file) return kExitFile;
        const std::optional<config::ConfigFileContents> contents =
            config::ReadConfigFile(file->bytes());
        if (!contents) {
            printError("dashcfg: \"" + configName + "\": " + std::string(config::kCorruptDataText));
            // Exit status 2 and not kExitCorrupt as in build and dump: for check, 1 already means
            // that there are findings.
            return kExitFile;
        }
        records = contents->Channels;
    }
    session::Session session;
    const session::LoadResult loaded =
        session::LoadSessionFile(toBytes(sessionPath), session::LoadOptions{}, session);
    if (!loaded.ok) {
        printError("dashcfg: " + loaded.error);
        return kExitFile;
    }
    // A warning comes with a session that did load, so it is shown and the check carries on.
    if (!loaded.warning.empty()) printError("dashcfg: " + loaded.warning);
    const std::vector<engineering::Finding> findings =
        engineering::CheckConfiguration(session, records);
    std::string out;
    for (const engineering::Finding& finding : findings) {
        out += engineering::FindingLine(finding) + "\n";
    }
    // With no findings this writes zero bytes, which equals the expected size, so an empty result
    // does not count as a write error.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        printError(QStringLiteral("dashcfg: cannot write to standard output"));
        return kExitFile;
    }
    // The 1 stands for findings here, not for a damaged file, so a script can tell "nothing found"
    // from "look at the output" by the status alone.
    return findings.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Has to exist before runBuild asks for applicationDirPath, which is where the search for the
    // default files starts.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dashcfg"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION_TEXT));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Builds display-unit configuration files and shows them as JSON.\n\n"
        "  dashcfg build [--variant quadrant|dashboard] [--channels CSV] [--displays CSV]\n"
        "                [--import FILE.dat] --output FILE.dat\n"
        "  dashcfg dump FILE.dat\n"
        "  dashcfg check --session CAPTURE FILE.dat\n\n"
        "check lists what the session says about the configuration, with the evidence: an\n"
        "input that never changes or sits at 0 V or 5 V, a channel beyond its plausible range\n"
        "or beyond its alarms on most laps, two channels on one input.\n\n"
        "Exit status: 0 done, 1 damaged configuration file (or a named CSV without any\n"
        "record), 2 file not readable or writable, 64 wrong usage. check: 0 no finding,\n"
        "1 findings, 2 a file not readable or damaged, 64 wrong usage."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addOption({QStringLiteral("variant"),
                      QStringLiteral("build: display unit, quadrant (default) or dashboard."),
                      QStringLiteral("name"), QStringLiteral("quadrant")});
    parser.addOption({QStringLiteral("channels"),
                      QStringLiteral("build: channel CSV (default: DefaultVariables.csv beside "
                                     "the program, else in the installed data folder)."),
                      QStringLiteral("csv")});
    parser.addOption({QStringLiteral("displays"),
                      QStringLiteral("build: display CSV (default: the variant's "
                                     "Default...Displays.csv, found as above)."),
                      QStringLiteral("csv")});
    parser.addOption({QStringLiteral("import"),
                      QStringLiteral("build: configuration file applied over the defaults."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("output"),
                      QStringLiteral("build: configuration file to write (replaced atomically)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("session"),
                      QStringLiteral("check: the recorded session (capture or raw file)."),
                      QStringLiteral("file")});
    // The positional arguments are declared for the help text. The parser does not enforce their
    // number, so the conditions further down count them.
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("build, dump or check"));
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("dump: file to show; check: configuration"),
                                 QStringLiteral("[file]"));

    // parse() and not process(), which would end the program itself with its own status on a bad
    // option. The price is that help and version have to be handled by hand below.
    if (!parser.parse(qtsupport::ArgumentsAsBytes(argc, argv))) {
        printError(QStringLiteral("dashcfg: ") + parser.errorText());
        return kExitUsage;
    }
    // showHelp does not return, and neither does showVersion, so nothing after them runs.
    // addHelpOption also registers "help-all", which gets the same text.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) parser.showHelp(0);
    if (parser.isSet(versionOption)) parser.showVersion();

    const QStringList arguments = parser.positionalArguments();
    // value(0) gives an empty string when there are no arguments. That matches no command and ends
    // in the usage message at the bottom.
    const QString command = arguments.value(0);
    if (command == QLatin1String("build") && arguments.size() == 1) return runBuild(parser);
    if (command == QLatin1String("check") && arguments.size() == 2) {
        // isSet is true just for options given on the command line, so the default value of
        // --variant does not trip this check.
        for (const char* option : {"variant", "channels", "displays", "import", "output"}) {
            if (parser.isSet(QLatin1String(option))) {
                printError(
                    QStringLiteral("dashcfg: check takes no --%1").arg(QLatin1String(option)));
                return kExitUsage;
            }
        }
        if (!parser.isSet(QStringLiteral("session"))) {
            printError(QStringLiteral("dashcfg: check needs --session FILE"));
            return kExitUsage;
        }
        return runCheck(parser.value(QStringLiteral("session")), arguments.at(1));
    }
    // A complete check command has returned by now, so a --session that gets this far, as in "dump
    // --session A B", is refused and not silently dropped.
    if (parser.isSet(QStringLiteral("session"))) {
        printError(QStringLiteral("dashcfg: --session goes with check"));
        return kExitUsage;
    }
    // The same list as for check: these options act in build alone, and ignoring one here could
    // leave the user believing that it took effect.
    if (command == QLatin1String("dump") && arguments.size() == 2) {
        for (const char* option : {"variant", "channels", "displays", "import", "output"}) {
            if (parser.isSet(QLatin1String(option))) {
                printError(
                    QStringLiteral("dashcfg: dump takes no --%1").arg(QLatin1String(option)));
                return kExitUsage;
            }
        }
        return runDump(arguments.at(1));
    }
    // Reached by a missing or unknown command and by a wrong number of arguments, such as "dump"
    // without a file or "build" with a stray word.
    printError(QStringLiteral(
        "dashcfg: expected \"build [options] --output FILE.dat\", "
        "\"dump FILE.dat\" or \"check --session FILE FILE.dat\"; see dashcfg --help"));
    return kExitUsage;
}
