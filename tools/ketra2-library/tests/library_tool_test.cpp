// SPDX-License-Identifier: GPL-3.0-or-later
// ketra2-library as a user's shell runs it: commands, exit statuses, a killed import, two
// programs at once, a full and a read-only disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "sim/recording.h"

namespace {

// What a finished run of the tool left: its exit status and both output streams, decoded as UTF-8.
struct Outcome {
    int exitCode = -1;  // -1: crashed or did not finish
    QString out;
    QString err;
};

// Starts the built tool, waits for its end and collects the result. Its checks are EXPECT, as
// ASSERT can only be used in a function that returns void.
Outcome run(const QStringList& arguments, const QProcessEnvironment& environment = {}) {
    QProcess process;
    // An empty environment means none was given; the tool then inherits that of the test.
    if (!environment.isEmpty()) process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KETRA2_LIBRARY_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted());
    EXPECT_TRUE(process.waitForFinished(120000));
    // After a crash exitCode() has no meaning, so -1 stands in, which matches none of the statuses
    // the tool returns.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A temporary folder of the test's own, removed with its content at the end of the scope. It
// cannot be copied, as the first copy to go would delete the folder under the other.
class Folder {
  public:
    Folder() {
        // Not const: mkdtemp writes the name it chose over the six X in place.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "library-tool-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        // The error code overload keeps remove_all from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // The path as a QString for the tool's arguments; s() gives it as std::string for the file
    // system calls. Without a name it is the folder itself.
    [[nodiscard]] QString q(const std::string& name = {}) const {
        return QString::fromStdString(name.empty() ? m_path.string() : (m_path / name).string());
    }
    [[nodiscard]] std::string s(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// Recordings of the simulated unit: `count` files of `seconds` in `folder`/`sub`, each of its
// own seed from `firstSeed` on (the same seed makes the same file).
QStringList recordings(const Folder& folder, const std::string& sub, int count, int seconds,
                       int firstSeed = 1) {
    std::filesystem::create_directories(folder.s(sub));
    QStringList files;
    for (int i = 0; i < count; ++i) {
        sim::RecordingSettings settings;
        // Different seeds keep the files different: firstSeed 1 with two files uses 1 and 2, so a
        // further set in the same test starts at 10.
        settings.seed = static_cast<std::uint64_t>(firstSeed + i);
        settings.seconds = seconds;
        // In microseconds, one hour apart: file 0 starts at 1,780,000,000 s, which is 2026-05-28
        // 20:26:40 UTC, and file 1 at 21:26:40. AddListBestRemove looks for that date in the list.
        settings.wallClockStartMicros = 1'780'000'000'000'000 + i * 3'600'000'000LL;
        const std::string path = folder.s(sub + "/run" + std::to_string(i) + ".k2cap");
        // WriteRecording returns an error text, empty when it succeeded.
        EXPECT_EQ(sim::WriteRecording(path, settings), "");
        files << QString::fromStdString(path);
    }
    return files;
}

// PRAGMA integrity_check, and whether every session holds all of its laps (an import is one
// transaction: a session is stored whole or not at all).
std::string check(const QString& library) {
    // Gives "ok" for a whole library, else the first answer of SQLite with what the two counts
    // below add to it, such as "ok, laps missing".
    sqlite3* db = nullptr;
    // Opened for writing because SQLite may have to roll back what a killed import left, before it
    // can read. SQLITE_OPEN_CREATE is left out, so a missing file is an error and not a new, empty
    // library that passes.
    if (sqlite3_open_v2(library.toLocal8Bit().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        return "cannot open";
    }
    std::string result;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr);
    // Copied into the string at once: the text belongs to the statement and is gone after
    // sqlite3_finalize.
    result = sqlite3_step(q) == SQLITE_ROW
                 ? reinterpret_cast<const char*>(sqlite3_column_text(q, 0))
                 : "no answer";
    sqlite3_finalize(q);
    // Counts the sessions whose stated number of laps differs from their rows: lap_count 12 with
    // 11 rows in laps counts as one.
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM sessions s WHERE s.lap_count <> "
                       "(SELECT count(*) FROM laps l WHERE l.session_id = s.id)",
                       -1, &q, nullptr);
    if (sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) != 0) result += ", laps missing";
    sqlite3_finalize(q);
    // Every lap of a session with sectors has a time (or NULL) for each.
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM laps l WHERE (SELECT count(*) FROM lap_sectors ls "
                       "WHERE ls.session_id = l.session_id AND ls.lap = l.number) <> "
                       "(SELECT count(*) FROM sectors x WHERE x.session_id = l.session_id)",
                       -1, &q, nullptr);
    // With 3 sectors in the session, a lap with 2 rows in lap_sectors is counted. A session
    // without sectors compares 0 with 0 and passes.
    if (sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) != 0) {
        result += ", sectors missing";
    }
    sqlite3_finalize(q);
    // Comes after the last finalize, as sqlite3_close refuses a connection that still has open
    // statements.
    sqlite3_close(db);
    return result;
}

// Counts line ends, so a CSV table gives its rows plus one for the heading.
int lines(const QString& text) {
    return static_cast<int>(text.count(QLatin1Char('\n')));
}

// One library taken through all the commands. The steps build on each other: the listings need the
// three files added first, and the last list shows what remove left.
TEST(Ketra2Library, AddListBestRemove) {
    Folder folder;
    const QStringList files = recordings(folder, "season/day1", 2, 200);
    recordings(folder, "season/day2", 1, 200, 10);
    const QString db = folder.q("lib.sqlite");

    Outcome o = run({"--db", db, "add", folder.q("season")});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "3 added, 0 updated, 0 unchanged, 0 failed\n");
    EXPECT_EQ(o.err, "");  // no progress line when standard error is no terminal
    // files[0] is also inside the folder, yet the count stays 3 and not 4: a file reached by two
    // paths is taken once.
    o = run({"--db", db, "add", folder.q("season"), files[0]});
    EXPECT_EQ(o.out, "0 added, 0 updated, 3 unchanged, 0 failed\n");

    o = run({"--db", db, "list"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(o.out.startsWith("File,Start,Duration [s],Circuit,Laps,Best Lap [s]\n"));
    // The heading and three sessions.
    EXPECT_EQ(lines(o.out), 4);
    EXPECT_TRUE(o.out.contains(files[0] + ",2026-05-28T")) << o.out.toStdString();
    o = run({"--db", db, "best"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(o.out.startsWith("Circuit,File,Lap,Lap Time [s]\n"));
    EXPECT_EQ(lines(o.out), 2);  // one circuit

    // The best sector times of the circuit and their sum; a session's laps with sectors.
    o = run({"--db", db, "sectors"});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.startsWith("Circuit,Sector,File,Lap,Sector Time [s]\n"));
    // The heading, three sectors and the theoretical best.
    EXPECT_EQ(lines(o.out), 5) << o.out.toStdString();
    // The sum belongs to no single lap, so its File and Lap fields are empty; the time has three
    // decimals.
    EXPECT_TRUE(o.out.contains(QRegularExpression(",Theoretical Best,,,\\d+\\.\\d{3}\n")))
        << o.out.toStdString();
    o = run({"--db", db, "laps", files[0]});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(
        o.out.startsWith("Lap,Start [s],Lap Time [s],Difference [s],Best,S1 [s],S2 [s],S3 [s]\n1,"))
        << o.out.toStdString();
    o = run({"--db", db, "laps", folder.q("elsewhere.k2cap")});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains("holds no session")) << o.err.toStdString();
    // No FILE at all is wrong usage, 64, unlike the unknown file above, which gives 2.
    EXPECT_EQ(run({"--db", db, "laps"}).exitCode, 64);

    o = run({"--db", db, "remove", folder.q("season/day1")});
    EXPECT_EQ(o.out, "2 removed\n");
    // The heading and the one session of day2.
    EXPECT_EQ(lines(run({"--db", db, "list"}).out), 2);
}

// On a terminal, standard error shows one progress line, rewritten, and clears it at the end.
TEST(Ketra2Library, AProgressLineOnATerminal) {
    Folder folder;
    recordings(folder, "runs", 2, 20);
    int master = -1;
    int slave = -1;
    // A pseudo-terminal, because the tool draws its progress only where isatty holds for standard
    // error; the pipes of QProcess would keep it silent.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string db = folder.s("lib.sqlite");
    const std::string runs = folder.s("runs");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(slave, STDERR_FILENO);
        // The counts on standard output are dropped, so that the terminal carries standard error
        // alone.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(KETRA2_LIBRARY_PATH, KETRA2_LIBRARY_PATH, "--db", db.c_str(), "add", runs.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    // The parent has closed its own copy of the slave end by now. With that copy open, the read
    // loop would wait forever after the child's exit.
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has gone
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Also catches a failed exec, after which the child exits with 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(seen.find("\r1/2 run0.k2cap\033[K"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\r2/2 run1.k2cap\033[K"), std::string::npos) << seen;
    // The very last bytes clear the line, so nothing of the progress stays on the screen.
    EXPECT_TRUE(seen.ends_with("\r\033[K")) << seen;
}

TEST(Ketra2Library, TheDefaultLibraryLivesInTheDataFolder) {
    Folder folder;
    recordings(folder, "runs", 1, 20);
    // Starts from the full environment and changes one variable, which also keeps the test away
    // from the user's own library.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.q("data"));
    // Listing a library not made yet: an empty table, and no file made.
    Outcome o = run({"list"}, environment);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "File,Start,Duration [s],Circuit,Laps,Best Lap [s]\n");
    o = run({"add", folder.q("runs")}, environment);
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(std::filesystem::exists(folder.s("data/dashtools/sessions.sqlite")));
    EXPECT_EQ(lines(run({"list"}, environment).out), 2);
}

TEST(Ketra2Library, ExitStatuses) {
    Folder folder;
    recordings(folder, "runs", 1, 20);
    {
        // The streams live in a block of their own, so that they are flushed and closed before the
        // tool reads the files.
        std::ofstream damaged(folder.s("runs/damaged.k2cap"), std::ios::binary);
        damaged << "\x89K2C\r\n\x1a\n" << std::string(40, 'x');
        std::ofstream text(folder.s("text.sqlite"));
        text << std::string(4096, 't');
        std::ofstream config(folder.s("broken.dat"), std::ios::binary);
        config << std::string(50, '\x07');
    }
    const QString db = folder.q("lib.sqlite");
    // The cases run in this order on one library. Adding "runs" creates it with the damaged
    // capture, which the remove case and the query after the loop rely on.
    const struct Case {
        QStringList arguments;
        int exitCode;
        const char* inError;  // a piece of what standard error says
    } cases[] = {
        {{}, 64, "give a command"},
        {{"--db", db, "sort"}, 64, "unknown command \"sort\""},
        {{"--db", db, "add"}, 64, "add needs at least one PATH"},
        {{"--db", db, "list", "x"}, 64, "list takes no PATH"},
        {{"--db", db, "--config", "x.dat", "list"}, 64, "--config needs add"},
        {{"--db", db, "add", folder.q("runs")}, 1, "damaged.k2cap"},
        {{"--db", db, "add", folder.q("none.k2cap")}, 2, "none.k2cap"},
        {{"--db", folder.q("text.sqlite"), "list"}, 2, "not a session library"},
        {{"--db", "/proc/none/lib.sqlite", "add", folder.q("runs")}, 2, "/proc/none/lib.sqlite"},
        {{"--db", db, "--config", folder.q("broken.dat"), "add", folder.q("runs")},
         1,
         "broken.dat"},
        {{"--db", db, "remove", folder.q("elsewhere")}, 0, "no session of"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.arguments);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.inError)))
            << c.arguments.join(' ').toStdString() << ": " << o.err.toStdString();
    }
    // The damaged capture is in the library, with its reason.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.toLocal8Bit().constData(), &handle), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(handle, "SELECT reason FROM sessions WHERE status = 'damaged'", -1, &q,
                       nullptr);
    // ASSERT, as there is no column to read without a row.
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))), "");
    sqlite3_finalize(q);
    sqlite3_close(handle);
}

// SIGKILL at random moments of an import: the library stays whole, and a later run completes it.
TEST(Ketra2Library, AKilledImportLeavesAWholeLibraryThatARerunCompletes) {
    Folder folder;
    recordings(folder, "runs", 16, 240);
    // How long a whole import takes here, to kill within it.
    QElapsedTimer clock;
    clock.start();
    // Timed on a library of its own, so that the rounds below start with none.
    ASSERT_EQ(run({"--db", folder.q("timing.sqlite"), "add", folder.q("runs")}).exitCode, 0);
    // At least 20 ms, which also keeps the modulo below from dividing by zero.
    const qint64 whole = std::max<qint64>(clock.elapsed(), 20);

    const QString db = folder.q("lib.sqlite");
    // A fixed seed repeats the same random numbers; the moments of the kills still scale with the
    // measured time.
    std::mt19937 random(12345);
    // The rounds share one library, so each import goes on from whatever the killed ones before it
    // had stored.
    for (int round = 0; round < 8; ++round) {
        QProcess process;
        process.start(QStringLiteral(KETRA2_LIBRARY_PATH), {"--db", db, "add", folder.q("runs")});
        ASSERT_TRUE(process.waitForStarted());
        // Waits from 0 to whole - 1 ms: with whole = 800, a random 2050 gives 450 ms.
        QThread::msleep(static_cast<unsigned long>(random() % static_cast<unsigned>(whole)));
        // SIGKILL cannot be caught, so the tool's stop handlers get no chance to end the import in
        // order.
        process.kill();  // SIGKILL
        process.waitForFinished();
        if (!std::filesystem::exists(db.toStdString())) continue;  // killed before it began
        ASSERT_EQ(check(db), "ok") << "round " << round;
    }
    const Outcome o = run({"--db", db, "add", folder.q("runs")});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    // How many files are added or unchanged depends on the kills, so only the end of the line is
    // fixed.
    EXPECT_TRUE(o.out.endsWith(", 0 failed\n")) << o.out.toStdString();
    EXPECT_EQ(lines(run({"--db", db, "list"}).out), 17);
    EXPECT_EQ(check(db), "ok");
}

// An import and a lister (the viewer) at once, and two imports at once.
TEST(Ketra2Library, TwoProgramsAtOnce) {
    Folder folder;
    recordings(folder, "a", 8, 120);
    recordings(folder, "b", 8, 120, 10);
    const QString db = folder.q("lib.sqlite");
    // Listing makes no library file, so the two imports below also compete to create it.
    ASSERT_EQ(run({"--db", db, "list"}).exitCode, 0);
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(KETRA2_LIBRARY_PATH), {"--db", db, "add", folder.q("a")});
    second.start(QStringLiteral(KETRA2_LIBRARY_PATH), {"--db", db, "add", folder.q("b")});
    int listings = 0;
    // Lists again and again for as long as either import runs.
    while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
        QElapsedTimer clock;
        clock.start();
        const Outcome o = run({"--db", db, "list"});
        EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        EXPECT_LT(clock.elapsed(), 4000) << "a listing waited for the imports";
        ++listings;
        // No event loop runs here, so these short waits are what lets QProcess notice an exit and
        // update state(). Without them the loop might not end.
        first.waitForFinished(1);
        second.waitForFinished(1);
    }
    first.waitForFinished();
    second.waitForFinished();
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_GT(listings, 0);
    // The heading and 8 + 8 sessions: neither import lost any to the other.
    EXPECT_EQ(lines(run({"--db", db, "list"}).out), 17);
    EXPECT_EQ(check(db), "ok");
}

// A real full and read-only disk: a small memory file system in a mount namespace of its own,
// where the system allows one (root, or user namespaces).
TEST(Ketra2Library, AFullOrReadOnlyDiskGivesAClearMessage) {
    Folder folder;
    recordings(folder, "runs", 12, 30);
    const QString mount = folder.q("mnt");
    std::filesystem::create_directories(mount.toStdString());
    // Runs a script as root of a new user and mount namespace, with a fresh 200 KiB memory disk on
    // the folder. The mount goes away with the namespace, so each call starts with an empty disk
    // and has to do all its steps in one script.
    const auto inNamespace = [&mount](const QString& script) {
        QProcess process;
        process.start(QStringLiteral("unshare"),
                      {"-m", "-r", "sh", "-c",
                       "mount -t tmpfs -o size=200k tmpfs " + mount + " || exit 99; " + script});
        process.waitForFinished(120000);
        return Outcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       QString::fromUtf8(process.readAllStandardOutput()),
                       QString::fromUtf8(process.readAllStandardError())};
    };
    // A trial run that only mounts: any status but 0 means that unshare or the mount is not
    // allowed, and the test is skipped instead of failing.
    if (inNamespace("true").exitCode != 0) {
        GTEST_SKIP() << "no mount namespace here (unshare -m -r)";
    }
    const QString tool = QStringLiteral(KETRA2_LIBRARY_PATH);
    const QString db = mount + "/lib.sqlite";
    const QString runs = folder.q("runs");
    // Full: 200 KiB hold the library's first sessions, not all of them.
    Outcome o = inNamespace(tool + " --db " + db + " add " + runs + "; echo status $?; " + tool +
                            " --db " + db + " list");
    EXPECT_TRUE(o.err.contains("the disk is full")) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("status 2")) << o.out.toStdString();
    // The ";" in the script lets the list run after the failed add; its heading shows that the
    // library can still be opened on the full disk.
    EXPECT_TRUE(o.out.contains("File,Start,Duration [s],Circuit,Laps,Best Lap [s]\n"))
        << o.out.toStdString() << o.err.toStdString();
    // Read-only: adding says so; listing still works.
    o = inNamespace(tool + " --db " + db + " add " + runs + "/run0.k2cap && mount -o remount,ro " +
                    mount + " && " + tool + " --db " + db + " add " + runs + "; echo status $?; " +
                    tool + " --db " + db + " list");
    EXPECT_TRUE(o.err.contains("read-only")) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("status 2")) << o.out.toStdString();
    EXPECT_TRUE(o.out.contains("run0.k2cap")) << o.out.toStdString() << o.err.toStdString();
}

}  // namespace
