// SPDX-License-Identifier: GPL-3.0-or-later
// ketra2-library: the session library from the command line. Adds recorded files (captures and
// raw streams, folders walked), lists the sessions, the best lap and the best sectors of each
// circuit and a session's laps with their sectors as CSV, and removes sessions.
//
// Exit status: 0 done; 1 a damaged file (recorded in the library with its reason) or a damaged
// --config; 2 a file or the library could not be read or written; 64 wrong usage.

#include <unistd.h>
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engineering/channels.h"
#include "engineering/laps.h"
#include "fileio/fileio.h"
#include "sessionlibrary/contenthash.h"
#include "sessionlibrary/importer.h"
#include "sessionlibrary/library.h"
#include "sessionlibrary/tables.h"
#include "stopsignal/stopsignal.h"

namespace {

namespace lib = sessionlibrary;

// When one add meets both a damaged file and an unreadable one, it returns 2: the unreadable file
// outranks the damaged one. 64 is EX_USAGE of sysexits.h.
constexpr int kExitDamaged = 1;
constexpr int kExitFile = 2;
constexpr int kExitUsage = 64;
// 16 MiB: the bound on reading the --config file whole into memory for its hash.
constexpr std::size_t kMaxConfigBytes = 16 * 1024 * 1024;

// Messages go to standard error, so the CSV on standard output can be redirected or piped without
// them.
void printError(const std::string& text) {
    std::fprintf(stderr, "ketra2-library: %s\n", text.c_str());
}

// What parseCommandLine hands to run. The number of paths is already checked by then: at least one
// for add and remove, exactly one for laps, none for the others.
struct Options {
    enum class Command { Add, List, Best, Sectors, Laps, Remove } command = Command::List;
    std::string db;  // empty: the default library
    // Empty: add indexes no alarm crossings.
    std::string config;
    std::vector<std::string> paths;
};

// Returns the options with status 0, or nothing with the status to exit with, after printing the
// reason. --help and --version do not return at all: showHelp and showVersion end the process.
std::optional<Options> parseCommandLine(const QCoreApplication& app, int& status) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Keeps recorded sessions (captures and raw streams) in one library, with their laps "
        "and circuits.\n\n"
        "  add PATH...     add files, or folders with their *.k2cap, *.bin and *.raw files at "
        "any depth;\n"
        "                  unchanged files are skipped, changed ones read again\n"
        "  list            the sessions as CSV: File,Start,Duration [s],Circuit,Laps,Best Lap "
        "[s]\n"
        "  best            the best lap of each circuit as CSV: Circuit,File,Lap,Lap Time [s]\n"
        "  sectors         the best time of each sector of each circuit as CSV:\n"
        "                  Circuit,Sector,File,Lap,Sector Time [s], and its theoretical best\n"
        "  laps FILE       the laps of a session as CSV: Lap,Start [s],Lap Time [s],Difference "
        "[s],Best,\n"
        "                  S1 [s],S2 [s],S3 [s] (three equal sectors of the laps' median "
        "distance)\n"
        "  remove PATH...  forget the sessions of these files, or of every file under a "
        "folder\n\n"
        "The library is ~/.local/share/dashtools/sessions.sqlite ($XDG_DATA_HOME/dashtools/ "
        "when set) unless --db names one.\n\n"
        "Exit status: 0 done, 1 a damaged file (recorded with its reason) or a damaged "
        "--config, 2 a file or the library cannot be read or written, 64 wrong usage."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("Use the library FILE (created when new)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("With add: also index the alarm crossings of the channels of FILE (a "
                       "display unit's configuration file or a channel CSV); each file is then "
                       "read a second time."),
        QStringLiteral("FILE"));
    parser.addOption(dbOption);
    parser.addOption(configOption);
    parser.addPositionalArgument(QStringLiteral("COMMAND"),
                                 QStringLiteral("add, list, best, sectors, laps or remove."),
                                 QStringLiteral("add PATH... | list | best | sectors | laps FILE | "
                                                "remove PATH..."));

    // Set ahead of the checks, so that every early return below carries the usage status; only the
    // end of the function turns it to 0.
    status = kExitUsage;
    // parse() rather than process(): process() would end the program itself on an unknown option,
    // with status 1, which here means a damaged file.
    if (!parser.parse(app.arguments())) {
        printError(parser.errorText().toStdString() + " (see --help)");
        return std::nullopt;
    }
    // parse() only records these options, so they are acted on here, before the check for a
    // command; "--help" alone is therefore no usage error. addHelpOption also defines help-all but
    // returns only the help option, hence the lookup by name.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) parser.showHelp(0);
    if (parser.isSet(versionOption)) parser.showVersion();

    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty()) {
        printError("give a command: add, list, best, sectors, laps or remove (see --help)");
        return std::nullopt;
    }
    Options options;
    const QString command = arguments.first();
    if (command == QLatin1String("add")) {
        options.command = Options::Command::Add;
    } else if (command == QLatin1String("list")) {
        options.command = Options::Command::List;
    } else if (command == QLatin1String("best")) {
        options.command = Options::Command::Best;
    } else if (command == QLatin1String("sectors")) {
        options.command = Options::Command::Sectors;
    } else if (command == QLatin1String("laps")) {
        options.command = Options::Command::Laps;
    } else if (command == QLatin1String("remove")) {
        options.command = Options::Command::Remove;
    } else {
        printError("unknown command \"" + command.toStdString() +
                   "\": give add, list, best, sectors, laps or remove (see --help)");
        return std::nullopt;
    }
    // Starts at 1, as argument 0 is the command. The paths go back to the locale's 8-bit encoding,
    // the form in which file system calls take them.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        options.paths.push_back(arguments[i].toLocal8Bit().toStdString());
    }
    const bool takesPaths =
        options.command == Options::Command::Add || options.command == Options::Command::Remove;
    if (takesPaths && options.paths.empty()) {
        printError(command.toStdString() + " needs at least one PATH");
        return std::nullopt;
    }
    if (options.command == Options::Command::Laps && options.paths.size() != 1) {
        printError("laps needs one FILE");
        return std::nullopt;
    }
    // A stray argument is refused rather than ignored: "list x" gives status 64, not the whole
    // list.
    if (!takesPaths && options.command != Options::Command::Laps && !options.paths.empty()) {
        printError(command.toStdString() + " takes no PATH");
        return std::nullopt;
    }
    if (parser.isSet(configOption) && options.command != Options::Command::Add) {
        printError("--config needs add");
        return std::nullopt;
    }
    // An option that was not given has an empty value here, and empty is what libraryPath takes as
    // the default library.
    options.db = parser.value(dbOption).toLocal8Bit().toStdString();
    options.config = parser.value(configOption).toLocal8Bit().toStdString();
    // Catches --db "", for example from an unset shell variable. Without this the empty value
    // would quietly select the default library.
    if (parser.isSet(dbOption) && options.db.empty()) {
        printError("--db needs a FILE");
        return std::nullopt;
    }
    status = 0;
    return options;
}

// The library's path: --db, else the default one, its folder made when missing.
std::optional<std::string> libraryPath(const Options& options) {
    // A path from --db is used as it stands; its folder is not made.
    if (!options.db.empty()) return options.db;
    const std::string path = lib::DefaultLibraryPath();
    if (path.empty()) {
        printError("neither XDG_DATA_HOME nor HOME is set: give --db FILE");
        return std::nullopt;
    }
    std::error_code error;
    // The return value is no use here, as it is also false when the folder already exists; only
    // the error code tells a failure. This runs for the reading commands too, so a first list
    // makes the folder but not the library file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) {
        printError("cannot make the folder of the library \"" + path + "\": " + error.message());
        return std::nullopt;
    }
    return path;
}

// Writes the whole text and flushes it. fwrite may only fill the buffer of stdout, so without the
// flush a full disk would show up after the exit status was already chosen. Callers turn false
// into status 2.
bool writeOut(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        printError(std::string("cannot write the output: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// Progress on a terminal: one line, rewritten.
class ProgressLine {
  public:
    // Standard error is tested, not standard output, because the line is written there: "add ... >
    // counts.txt" still shows progress, while "2> log" keeps the control sequences out of the log.
    ProgressLine() : m_on(::isatty(STDERR_FILENO) == 1) {}
    // Covers a return from add that skips the explicit clear.
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    void show(std::size_t done, std::size_t total, const std::string& file) {
        if (!m_on) return;
        std::string name = std::filesystem::path(file).filename().string();
        // Keeps the end of a long name, in at most 50 bytes: a name of 60 bytes becomes "..." and
        // its bytes from 13 on, 3 + 47 = 50.
        if (name.size() > 50) name = "..." + name.substr(name.size() - 47);
        // \r goes back to the first column and \033[K erases to the end of the line, so a shorter
        // name leaves nothing of a longer one behind. Without a newline the next call overwrites
        // the same line.
        std::fprintf(stderr, "\r%zu/%zu %s\033[K", done, total, name.c_str());
        std::fflush(stderr);
        m_shown = true;
    }
    void clear() {
        // Makes a second call harmless: add clears the line itself and the destructor calls this
        // again.
        if (!m_shown) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_shown = false;
    }

  private:
    bool m_on;
    bool m_shown = false;
};

// Loads the channels of --config, collects the files under the given paths, imports them, then
// prints the counts and derives the exit status from them. A bad --config ends it before any file
// is imported.
int add(lib::Library& library, const Options& options) {
    lib::ImportOptions import;
    // Declared outside the if because the import options keep a pointer to its channel set, which
    // has to stay valid until ImportFiles returns.
    engineering::LoadResult channels;
    if (!options.config.empty()) {
        channels = engineering::LoadChannelFile(options.config);
        if (!channels.ok) {
            printError(channels.error);
            return channels.damaged ? kExitDamaged : kExitFile;
        }
        // The file is read again as plain bytes: the index gets a hash of the content beside the
        // parsed channels.
        const fileio::ReadResult bytes = fileio::ReadFileBounded(options.config, kMaxConfigBytes);
        if (!bytes.ok()) {
            printError(bytes.message);
            return kExitFile;
        }
        lib::ContentHash hash;
        hash.feed(bytes.bytes());
        import.index.channels = &channels.set;
        import.index.configHash = hash.hex();
    }
    const lib::CollectResult collected = lib::CollectFiles(options.paths);
    // A path that cannot be collected does not stop the others; it is counted as missing below.
    for (const std::string& error : collected.errors) printError(error);

    ProgressLine progress;
    import.progress = [&progress](std::size_t done, std::size_t total, const std::string& file) {
        progress.show(done, total, file);
};
import.report = [&progress](const std::string& message) { progress.clear();
// The progress line is cleared first, so the message starts on an empty line; the next progress
// call draws the line anew below it.
printError(message);
};  // namespace
import.stop = &stopsignal::StopFlag();
const lib::ImportResult result = lib::ImportFiles(library, collected.files, import);
// Before the counts are written, as both streams may share one terminal.
progress.clear();
const lib::ImportCounts& c = result.counts;
const int missing = static_cast<int>(collected.errors.size());
const std::string counts = std::to_string(c.added) + " added, " + std::to_string(c.updated) +
                           " updated, " + std::to_string(c.unchanged) + " unchanged, " +
                           std::to_string(c.failed + missing) + " failed\n";
// The counts come before the check of the import's own error, so a stopped import still tells how
// far it got.
if (!writeOut(counts)) return kExitFile;
if (!result.error.ok()) {
    printError(result.error.message + "; the files from there on were not added");
    return kExitFile;
}
// Damaged files are counted in failed as well, so a surplus means some other failure. With 2
// failed and 2 damaged the status is 1; with 3 failed and 2 damaged, or with any path missing, it
// is 2.
if (c.failed > c.damaged || missing > 0) return kExitFile;
return c.damaged > 0 ? kExitDamaged : 0;
}

// Takes the paths in order and ends at the first library error, without printing a count. A path
// that matches nothing gives a message only and leaves the status at 0.
int remove(lib::Library& library, const Options& options) {
    int removed = 0;
    for (const std::string& given : options.paths) {
        std::error_code ignored;
        // Works on the text of the path alone, so the sessions of a file already deleted from disk
        // can still be forgotten. In /data, "x/../day1" becomes /data/day1; symbolic links are not
        // resolved.
        const std::string path =
            std::filesystem::absolute(given, ignored).lexically_normal().string();
        lib::Error error;
        const int n = library.remove(path, error);
        if (!error.ok()) {
            printError(error.message);
            return kExitFile;
        }
        if (n == 0) printError("the library holds no session of \"" + given + "\"");
        removed += n;
    }
    return writeOut(std::to_string(removed) + " removed\n") ? 0 : kExitFile;
}

int laps(const lib::Library& library, const std::string& given) {
    std::error_code ignored;
    const std::string path = std::filesystem::absolute(given, ignored).lexically_normal().string();
    lib::Error error;
    const std::int64_t id = library.sessionOf(path, error);
    // Id 0 means that no session has this path. The error is tested too, so that a failed lookup
    // is not reported as a missing session.
    if (error.ok() && id == 0) {
        printError("the library holds no session of \"" + given + "\"");
        return kExitFile;
    }
    const engineering::LapTableData table = library.lapTable(id, error);
    if (!error.ok()) {
        printError(error.message);
        return kExitFile;
    }
    // The table is built in memory first, so a failure while formatting leaves no half table on
    // standard output.
    session::StringTextSink sink;
    const unsigned columns = engineering::kStartColumn | engineering::kLapTimeColumn |
                             engineering::kDifferenceColumn | engineering::kBestColumn;
    if (!engineering::WriteLapTableCsv(table, columns, sink).ok) return kExitFile;
    return writeOut(sink.text()) ? 0 : kExitFile;
}

// Finds the library, opens it for the command and passes on the command's exit status. The options
// must come from parseCommandLine, whose checks the use of paths.front() relies on.
int run(const Options& options) {
    const std::optional<std::string> path = libraryPath(options);
    if (!path) return kExitFile;
    const bool reads =
        options.command != Options::Command::Add && options.command != Options::Command::Remove;
    std::error_code ignored;
    // Reading does not create a library: with none there, the tables come out with their heading
    // alone and status 0, while laps, which names one session, fails.
    if (reads && !std::filesystem::exists(*path, ignored)) {
        // No library yet: nothing in it.
        if (options.command == Options::Command::Laps) {
            printError("the library holds no session of \"" + options.paths.front() + "\"");
            return kExitFile;
        }
        const std::string empty = options.command == Options::Command::List   ? lib::ListCsv({})
                                  : options.command == Options::Command::Best ? lib::BestCsv({})
                                                                              : lib::SectorsCsv({});
        return writeOut(empty) ? 0 : kExitFile;
    }
    lib::Error error;
    lib::Library::Options open;
    // Listing then also works where the library cannot be written, such as on a disk mounted
    // read-only.
    open.readOnly = reads;
    const std::unique_ptr<lib::Library> library = lib::Library::open(*path, open, error);
    if (!library) {
        printError(error.message);
        return kExitFile;
    }
    // Every command returns from its own case. There is no default, so the compiler can warn when
    // a new command is left out.
    switch (options.command) {
        case Options::Command::Add:
            return add(*library, options);
        case Options::Command::Remove:
            return remove(*library, options);
        case Options::Command::List: {
            const std::vector<lib::SessionRow> rows = library->list({}, error);
            // Checked before the rows are used; otherwise a failed query would look like an empty
            // library.
            if (!error.ok()) {
                printError(error.message);
                return kExitFile;
            }
            return writeOut(lib::ListCsv(rows)) ? 0 : kExitFile;
        }
        case Options::Command::Best: {
            const std::vector<lib::BestLapRow> rows = library->best(error);
            if (!error.ok()) {
                printError(error.message);
                return kExitFile;
            }
            return writeOut(lib::BestCsv(rows)) ? 0 : kExitFile;
        }
        case Options::Command::Sectors: {
            const std::vector<lib::BestSectorRow> rows = library->bestSectors(error);
            if (!error.ok()) {
                printError(error.message);
                return kExitFile;
            }
            return writeOut(lib::SectorsCsv(rows)) ? 0 : kExitFile;
        }
        case Options::Command::Laps:
            return laps(*library, options.paths.front());
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Name and version are set before parsing, because showVersion prints them and then exits.
    QCoreApplication::setApplicationName(QStringLiteral("ketra2-library"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DASHTOOLS_VERSION_TEXT));

    int status = 0;
    const std::optional<Options> options = parseCommandLine(app, status);
    if (!options) return status;
    // Has to come before run, since add hands the stop flag to the import.
    stopsignal::InstallStopHandlers();
    return run(*options);
}
