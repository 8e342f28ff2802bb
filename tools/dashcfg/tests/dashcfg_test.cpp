// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/configfile.h"
#include "config/defaults.h"
#include "session/tests/teststream.h"

namespace {

// Runs the dashcfg program as a child process on files in a temporary folder and checks its exit
// status, both output streams and the files it leaves. The config library, called directly,
// supplies the other side of the comparison: default tables from the program's folder and the
// reader's view of a written image. Each run yields an exit code that the tests tell apart: 0 for
// success, 1 for refused contents or findings, 2 for a file that cannot be read or written, 64 for
// wrong usage. The tests need the program at DASHCFG_PROGRAM with its default files beside it.
struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Outcome runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A program that does not start or runs past 30 seconds is recorded as a failure here. EXPECT
    // is used because ASSERT returns without a value, which a function returning Outcome cannot
    // do.
    EXPECT_TRUE(process.waitForFinished(30000)) << arguments.join(' ').toStdString();
    Outcome run;
    // A crashed child has no meaningful exit code, so it is mapped to -1, which matches none of
    // the codes the tests expect.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

Outcome dashcfg(const QStringList& arguments) {
    return runProgram(QStringLiteral(DASHCFG_PROGRAM), arguments);
}

// Runs dashcfg with its arguments as raw bytes (a QProcess would pass them through the locale's
// encoding), its standard output going to the file `out`; the exit status, -1 when it did not
// end normally.
int dashcfgRaw(const std::vector<std::string>& arguments, const std::string& out) {
    std::string program = DASHCFG_PROGRAM;
    // posix_spawn takes pointers to non-const chars, hence the copies. They must stay alive and
    // the vector must not grow once argv points into its strings.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : copies) argv.push_back(argument.data());
    // The argument list ends at a null pointer; without it the spawn would read past the vector.
    argv.push_back(nullptr);
    // The child's standard output is opened with O_TRUNC, so a second run into the same file
    // replaces the first run's text. Standard error is not redirected and goes where the test's
    // own goes.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, 0 meaning that pid is set.
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: waitpid is called only when a child exists, and status is examined only
    // after waitpid has filled it.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A file that cannot be opened records a failure and gives an empty array, so the calling test
// goes on. On a FIFO the call blocks until a writer opens the other end.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Replaces whatever the file held. The ASSERT leaves only this helper, not the test that called
// it; the data is on its way to the file once the QFile is destroyed at the end.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives a view, not a copy: the QByteArray must outlive the span. A temporary may be passed only
// when the span is used up within the same expression.
std::span<const std::uint8_t> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// The tables as the shipped files beside the program give them.
config::ConfigTables shippedTables(config::ToolVariant variant) {
    config::ConfigTables tables;
    const QString folder = QFileInfo(QStringLiteral(DASHCFG_PROGRAM)).absolutePath();
    // The call must return an empty result. Anything else is recorded as a failure, since the
    // sizes and values expected by the tests are derived from these tables.
    EXPECT_TRUE(config::LoadDefaultTables(tables, variant, folder.toStdString()).empty());
    return tables;
}

// Built from pointer and length, so the text needs no terminating null.
const QByteArray kCorrupt(config::kCorruptDataText.data(),
                          static_cast<qsizetype>(config::kCorruptDataText.size()));

// GoogleTest makes a new fixture object for each test, so each one starts with an empty folder,
// which is deleted with the object. File names can therefore repeat between tests.
class DashcfgTest : public ::testing::Test {
  protected:
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
};

TEST_F(DashcfgTest, BuildOnShippedDefaultsThenDumpListsEverything) {
    // Both variants write the same Dash.dat, so the second pass also covers building over an
    // existing image.
    for (const auto variant : {config::ToolVariant::Quadrant, config::ToolVariant::Dashboard}) {
        const bool quadrant = variant == config::ToolVariant::Quadrant;
        SCOPED_TRACE(quadrant ? "quadrant" : "dashboard");
        const config::ConfigTables tables = shippedTables(variant);
        const qsizetype n = static_cast<qsizetype>(tables.ChannelTable.size());
        const qsizetype m = static_cast<qsizetype>(tables.DisplayTable.size());

        const QString dat = path("Dash.dat");
        const Outcome build =
            dashcfg({"build", "--variant", quadrant ? "quadrant" : "dashboard", "--output", dat});
        ASSERT_EQ(build.exitCode, 0) << build.err.toStdString();
        // Silence on stderr matters: a build that falls back to the built-in defaults also exits
        // with 0, but says so there.
        EXPECT_TRUE(build.err.isEmpty()) << build.err.toStdString();
        const QByteArray image = readAll(dat);
        // An image is 2 bytes plus 67 for each channel and 11 for each display page.
        EXPECT_EQ(image.size(), 2 + 67 * n + 11 * m);

        const Outcome dump = dashcfg({"dump", dat});
        ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
        QJsonParseError error{};
        const QJsonDocument json = QJsonDocument::fromJson(dump.out, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << dump.out.toStdString();
        const QJsonArray channels = json.object().value("channels").toArray();
        const QJsonArray pages = json.object().value("pages").toArray();
        // The counts are asserted before the loops, which index the arrays by n and m.
        ASSERT_EQ(channels.size(), n);
        ASSERT_EQ(pages.size(), m);

        // Every value as the reader gives it, numbers back to the same double.
        const std::optional<config::ConfigFileContents> contents =
            config::ReadConfigFile(asBytes(image));
        ASSERT_TRUE(contents.has_value());
        for (qsizetype i = 0; i < n; ++i) {
            // Names and numbers are compared with what the reader gets from the image, not with
            // the tables, because storing can change a value: 0.1 comes back as 0.09999999 in the
            // import test.
            const config::ChannelRecord& expected = contents->Channels[static_cast<std::size_t>(i)];
            const QJsonObject c = channels[i].toObject();
            EXPECT_EQ(c.value("number").toInt(),
                      tables.ChannelTable[static_cast<std::size_t>(i)].ChannelNumber);
            EXPECT_EQ(c.value("name").toString().toStdString(), expected.ChannelName);
            EXPECT_EQ(c.value("abbreviation").toString().toStdString(),
                      expected.ChannelAbbreviation);
            EXPECT_EQ(c.value("units").toString().toStdString(), expected.ChannelUnits);
            EXPECT_EQ(c.value("decimal_places").toInt(), expected.DecimalPlaces);
            // Compared for exact equality, so the JSON must carry enough digits to give back the
            // same double.
            EXPECT_EQ(c.value("high_alarm").toDouble(), expected.HighAlarm);
            EXPECT_EQ(c.value("low_alarm").toDouble(), expected.LowAlarm);
            const QJsonArray poly = c.value("poly").toArray();
            ASSERT_EQ(poly.size(), 4);
            for (qsizetype k = 0; k < 4; ++k) {
                EXPECT_EQ(poly[k].toDouble(), expected.PolyCoeffs[static_cast<std::size_t>(k)]);
            }
        }
        for (qsizetype p = 0; p < m; ++p) {
            const QJsonObject page = pages[p].toObject();
            // Pages are numbered from 0 in the dump, while the import message counts them from 1.
            EXPECT_EQ(page.value("page").toInt(), p);
            const QJsonArray slotArray = page.value("slots").toArray();
            ASSERT_EQ(slotArray.size(), 4);
            for (qsizetype k = 0; k < 4; ++k) {
                const config::DisplaySlot& slot = tables.DisplayTable[static_cast<std::size_t>(p)]
                                                      .Slots[static_cast<std::size_t>(k)];
                EXPECT_EQ(slotArray[k].toObject().value("channel").toInt(), slot.ChannelNumber);
                EXPECT_EQ(slotArray[k].toObject().value("type").toInt(), slot.Type);
            }
        }
    }
}

TEST_F(DashcfgTest, ImportAppliesAFileOverTheDefaults) {
    // A file of one channel (the first default channel, renamed) and one page.
    config::ConfigTables tables = shippedTables(config::ToolVariant::Quadrant);
    // Keeping the first default channel keeps its number, so the import meets a channel that the
    // defaults also have.
    tables.ChannelTable.resize(1);
    tables.ChannelTable[0].ChannelName = "Renamed";
    // A value the file format does not hold exactly, so that the stored form shows in the result.
    tables.ChannelTable[0].HighAlarm = 0.1;
    tables.DisplayTable.resize(1);
    tables.DisplayTable[0].Slots[0] = {tables.ChannelTable[0].ChannelNumber, config::TimeGmt};
    config::Bytes small;
    config::BuildConfigFile(tables, small);
    writeAll(path("small.dat"), QByteArray(reinterpret_cast<const char*>(small.data()),
                                           static_cast<qsizetype>(small.size())));

    const Outcome build =
        dashcfg({"build", "--import", path("small.dat"), "--output", path("out.dat")});
    ASSERT_EQ(build.exitCode, 0) << build.err.toStdString();
    const QByteArray image = readAll(path("out.dat"));
    const std::optional<config::ConfigFileContents> contents =
        config::ReadConfigFile(asBytes(image));
    ASSERT_TRUE(contents.has_value());
    // The one imported channel replaces its default and leaves the others in place: the count is
    // still that of the full table.
    EXPECT_EQ(contents->Channels.size(),
              shippedTables(config::ToolVariant::Quadrant).ChannelTable.size());
    EXPECT_EQ(contents->Channels[0].ChannelName, "Renamed");
    // The 0.1 from above after a trip through the file; the reader must return exactly the double
    // written here.
    EXPECT_EQ(contents->Channels[0].HighAlarm, 0.09999999);
    EXPECT_EQ(contents->Pages[0].Record.Slots[0].Type, config::TimeGmt);
    // The file held one page, so the second page must still be the default one.
    EXPECT_EQ(contents->Pages[1].Record,
              shippedTables(config::ToolVariant::Quadrant).DisplayTable[1]);
}

// A dashboard display's file (7 pages) imported into the quadrant unit's 4: the 3 pages that do
// not fit are said, with the unit the file is for, and the rest is written.
TEST_F(DashcfgTest, ImportOfTheOtherUnitsFileSaysWhatWasLeftOut) {
    ASSERT_EQ(dashcfg({"build", "--variant", "dashboard", "--output", path("orvel.dat")}).exitCode,
              0);
    // No --variant is given, yet the message below speaks of the quadrant unit: that is the
    // default variant.
    const Outcome build =
        dashcfg({"build", "--import", path("orvel.dat"), "--output", path("lumo.dat")});
    // Pages left out are a notice, not an error: the exit status stays 0 although stderr has text.
    ASSERT_EQ(build.exitCode, 0) << build.err.toStdString();
    EXPECT_EQ(build.err.toStdString(),
              "dashcfg: \"" + path("orvel.dat").toStdString() +
                  "\": The file holds 7 display pages, as a file for the two-line dashboard "
                  "display does; the quadrant display unit has 4. Pages 5 to 7 of the file were "
                  "not imported.\n");
    const std::optional<config::ConfigFileContents> written =
        config::ReadConfigFile(asBytes(readAll(path("lumo.dat"))));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->Pages.size(), 4U);
}

// check: the findings of a configuration against a session, one a line; exit 0 with none, 1 with
// some, 2 when a file cannot be read, 64 for wrong usage. The channel CSV configures "Oil Pres"
// on analogue input 1 (channel number 29); the raw stream holds 30 samples of that input.
TEST_F(DashcfgTest, CheckListsTheFindingsOfAConfigurationAgainstASession) {
    writeAll(path("car.csv"),
             "29,Analogue input 1,V,oil pressure,Oil Pres,OP,Bar,1,1.5,8,0,0,2.5,-1.25\n");
    // Makes 30 samples of input 1 whose first arguments run 100, 600, 1100 and so on to 14600. The
    // level cycles through three steps: first 1.6 and step 0.1 give 1.6, 1.7, 1.8, then 1.6 again.
    const auto stream = [](double first, double step) {
        sessiontest::StreamWriter w;
        for (int i = 0; i < 30; ++i)
            w.analogue(100 + 500 * static_cast<std::uint64_t>(i), 1, first + step * (i % 3));
        return QByteArray(reinterpret_cast<const char*>(w.bytes().data()),
                          static_cast<qsizetype>(w.bytes().size()));
    };
    writeAll(path("clean.raw"), stream(1.6, 0.1));
    // With step 0 each sample is 0 V, which gives the "100 % of 30 samples" in the expected
    // finding.
    writeAll(path("unplugged.raw"), stream(0.0, 0.0));

    const Outcome clean = dashcfg({"check", "--session", path("clean.raw"), path("car.csv")});
    EXPECT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    EXPECT_TRUE(clean.out.isEmpty()) << clean.out.toStdString();

    const Outcome unplugged =
        dashcfg({"check", "--session", path("unplugged.raw"), path("car.csv")});
    EXPECT_EQ(unplugged.exitCode, 1) << unplugged.err.toStdString();
    EXPECT_EQ(unplugged.out.toStdString(),
              "Oil Pres [Bar] (channel 29): its input Channel 1 [V] is pegged at 0 V in 100 % of "
              "30 samples (reads 0.000 to 0.000 V): an open circuit or a short to ground\n");

    // A named session file that is absent gives 2, while leaving out --session altogether gives
    // 64. The dump case below names a car.dat that does not exist and still expects 64, so usage
    // is judged before files are opened.
    EXPECT_EQ(dashcfg({"check", "--session", path("none.raw"), path("car.csv")}).exitCode, 2);
    EXPECT_EQ(dashcfg({"check", path("car.csv")}).exitCode, 64);
    EXPECT_EQ(dashcfg({"dump", "--session", path("clean.raw"), path("car.dat")}).exitCode, 64);
}

TEST_F(DashcfgTest, DamagedImportWritesNothing) {
    const QString dat = path("Dash.dat");
    ASSERT_EQ(dashcfg({"build", "--output", dat}).exitCode, 0);
    QByteArray damaged = readAll(dat);
    // Flipping one bit keeps the length, so the damage has to be noticed from the contents. At 67
    // bytes a record, offset 100 is well inside the second one.
    damaged[100] = static_cast<char>(damaged[100] ^ 0x01);  // inside the second channel record
    writeAll(path("damaged.dat"), damaged);

    // A new output is not created; an existing one keeps its contents.
    const Outcome fresh =
        dashcfg({"build", "--import", path("damaged.dat"), "--output", path("new.dat")});
    // 1 and not 2: the file was read, but its contents were refused.
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_TRUE(fresh.err.contains(kCorrupt)) << fresh.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("new.dat")));
    writeAll(path("old.dat"), "previous contents");
    EXPECT_EQ(
        dashcfg({"build", "--import", path("damaged.dat"), "--output", path("old.dat")}).exitCode,
        1);
    EXPECT_EQ(readAll(path("old.dat")), QByteArray("previous contents"));
    // The three are Dash.dat, damaged.dat and old.dat.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 3);  // no temporary left behind

    const Outcome dump = dashcfg({"dump", path("damaged.dat")});
    EXPECT_EQ(dump.exitCode, 1);
    // Nothing may reach standard output on failure, so that a consumer of the JSON does not get
    // part of it.
    EXPECT_TRUE(dump.out.isEmpty());
    EXPECT_TRUE(dump.err.contains(kCorrupt));
}

TEST_F(DashcfgTest, UnreadableFilesAndWrongUsage) {
    const Outcome missing = dashcfg({"dump", path("nothere.dat")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("nothere.dat")) << missing.err.toStdString();
    EXPECT_TRUE(missing.out.isEmpty());

    const Outcome import =
        dashcfg({"build", "--import", path("nothere.dat"), "--output", path("o.dat")});
    EXPECT_EQ(import.exitCode, 2);
    EXPECT_FALSE(QFile::exists(path("o.dat")));

    // A CSV named on the command line must exist.
    const Outcome channels =
        dashcfg({"build", "--channels", path("none.csv"), "--output", path("o.dat")});
    EXPECT_EQ(channels.exitCode, 2);
    EXPECT_TRUE(channels.err.contains("none.csv"));
    EXPECT_FALSE(QFile::exists(path("o.dat")));

    // The output folder does not exist.
    EXPECT_EQ(dashcfg({"build", "--output", path("no/such/folder/o.dat")}).exitCode, 2);

    EXPECT_EQ(dashcfg({}).exitCode, 64);
    EXPECT_EQ(dashcfg({"frobnicate"}).exitCode, 64);
    EXPECT_EQ(dashcfg({"build"}).exitCode, 64);  // no --output
    // "round" is neither of the two variant names, quadrant and dashboard.
    EXPECT_EQ(dashcfg({"build", "--variant", "round", "--output", path("o.dat")}).exitCode, 64);
    EXPECT_EQ(dashcfg({"dump"}).exitCode, 64);
    EXPECT_EQ(dashcfg({"build", "--bogus"}).exitCode, 64);

    const Outcome help = dashcfg({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("dump FILE.dat"));
    const Outcome version = dashcfg({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("dashcfg ")) << version.out.toStdString();
}

TEST_F(DashcfgTest, ExplicitCsvFilesAndBuiltInFallback) {
    writeAll(path("channels.csv"),
             "7,in,V,,Seven,SV,V,2,0,10,0,0,1,0\n9,in,V,,Nine,NN,V,0,0,1,0,0,1,0\n");
    // Four pairs of channel number and type, one for each slot of a single page: 7 with 1, 9 with
    // 1, 7 with 3, 9 with 3.
    writeAll(path("pages.csv"), "7,1,9,1,7,3,9,3\n");
    ASSERT_EQ(dashcfg({"build", "--channels", path("channels.csv"), "--displays", path("pages.csv"),
                       "--output", path("o.dat")})
                  .exitCode,
              0);
    // Two channels and one page: 2 + 134 + 11 = 147 bytes. Any default channel or page mixed in
    // would make the image larger.
    EXPECT_EQ(readAll(path("o.dat")).size(), 2 + 67 * 2 + 11 * 1);

    // A named CSV without any record (saved with semicolons) is damaged input: nothing is
    // written, and the message names the file.
    writeAll(path("semicolons.csv"), "7;in;V;;Seven;SV;V;2;0;10;0;0;1;0\n");
    // The same file is given to each option in turn, so both CSV readers have to refuse it.
    for (const char* option : {"--channels", "--displays"}) {
        const Outcome empty =
            dashcfg({"build", option, path("semicolons.csv"), "--output", path("e.dat")});
        EXPECT_EQ(empty.exitCode, 1) << option;
        EXPECT_TRUE(empty.err.contains("semicolons.csv")) << empty.err.toStdString();
        EXPECT_FALSE(QFile::exists(path("e.dat")));
    }

    // A copy of the program without the default files beside it uses the built-in copies and
    // says so on stderr.
    const QString copy = path("dashcfg");
    // QFile::copy carries the permissions over, so the copy can be run. The test folder holds CSV
    // files, but none under the default names.
    ASSERT_TRUE(QFile::copy(QStringLiteral(DASHCFG_PROGRAM), copy));
    const Outcome run =
        runProgram(copy, {"build", "--variant", "dashboard", "--output", path("b.dat")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("DefaultVariables.csv")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("DefaultOrvelDisplays.csv")) << run.err.toStdString();
    const config::ConfigTables shipped = shippedTables(config::ToolVariant::Dashboard);
    // Only the size is compared: the built-in tables must have as many channels and pages as the
    // shipped ones.
    EXPECT_EQ(readAll(path("b.dat")).size(),
              static_cast<qsizetype>(2 + 67 * shipped.ChannelTable.size() +
                                     11 * shipped.DisplayTable.size()));
}

// The output by the rule every writer follows: links followed and kept, devices and FIFOs written
// directly (made in the test folder, so that a fault cannot replace a real one), folders
// refused, and the system's reason in the message.
TEST_F(DashcfgTest, OutputFollowsTheWritingRule) {
    // The image from a plain build is the reference for the link and the FIFO below, which relies
    // on equal arguments giving equal bytes.
    const QByteArray expected = [&] {
        EXPECT_EQ(dashcfg({"build", "--output", path("plain.dat")}).exitCode, 0);
        return readAll(path("plain.dat"));
    }();

    ASSERT_TRUE(QFile::link(path("plain.dat"), path("link.dat")));
    // The target is overwritten after the link is made, so finding the image in it later proves
    // that the build wrote through the link.
    writeAll(path("plain.dat"), "old");
    ASSERT_EQ(dashcfg({"build", "--output", path("link.dat")}).exitCode, 0);
    // Renaming a finished file onto the output path would have replaced the link with a regular
    // file.
    EXPECT_TRUE(QFileInfo(path("link.dat")).isSymLink());
    EXPECT_EQ(readAll(path("plain.dat")), expected);

    const QByteArray fifo = path("fifo").toLocal8Bit();
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QByteArray got;
    // Opening a FIFO blocks until both ends are open, so the reader needs its own thread; without
    // it dashcfg would wait for a reader. `got` may be looked at only after the join.
    std::thread reader([&] { got = readAll(path("fifo")); });
    EXPECT_EQ(dashcfg({"build", "--output", path("fifo")}).exitCode, 0);
    reader.join();
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.constData()));

    const Outcome folder = dashcfg({"build", "--output", m_dir.path()});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_TRUE(folder.err.contains("Is a directory")) << folder.err.toStdString();

    // Nodes like /dev/null and /dev/full.
    const QByteArray null = path("null").toLocal8Bit();
    const QByteArray full = path("full").toLocal8Bit();
    // Making device nodes usually needs privileges. This part stands last so that a skip comes
    // after the link, FIFO and folder checks have run.
    if (::mknod(null.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make device nodes here";
    }
    EXPECT_EQ(dashcfg({"build", "--output", path("null")}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_character_file(null.constData()));
    // Writes to a device like /dev/full fail with ENOSPC, so this covers an output that opens but
    // cannot take the data.
    const Outcome noSpace = dashcfg({"build", "--output", path("full")});
    EXPECT_EQ(noSpace.exitCode, 2);
    EXPECT_TRUE(noSpace.err.contains("No space left on device")) << noSpace.err.toStdString();
    EXPECT_TRUE(noSpace.err.contains(full)) << noSpace.err.toStdString();
    EXPECT_TRUE(std::filesystem::is_character_file(full.constData()));
}

// A file name is a sequence of bytes: one that is no valid UTF-8 is written and read under its
// own name, not under a look-alike.
TEST_F(DashcfgTest, FileNamesThatAreNoValidTextAreUsedAsTheyAre) {
    // Captured output goes beside the "names" folder, not into it, since the listing below must
    // hold the built file alone.
    const std::string out = path("stdout").toStdString();
    const std::string folder = path("names").toStdString();
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // In UTF-8 the byte E9 begins a three-byte sequence, and "." cannot continue it, so the name
    // is invalid there.
    const std::string latin1 = folder + "/caf\xe9.dat";  // "café" in a single-byte encoding
    ASSERT_EQ(dashcfgRaw({"build", "--output", latin1}, out), 0);
    const std::vector<std::filesystem::path> expected{latin1};
    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        written.push_back(entry.path());
    }
    // Exactly one entry with the same bytes: a re-encoded name or a leftover temporary would both
    // fail here.
    EXPECT_EQ(written, expected);
    // The name is attached to its option here, so it must survive being cut out of a longer
    // argument as well as standing alone.
    EXPECT_EQ(dashcfgRaw({"build", "--import=" + latin1, "--output", latin1 + "2"}, out), 0);
    EXPECT_EQ(dashcfgRaw({"dump", latin1}, out), 0);
    EXPECT_TRUE(readAll(path("stdout")).startsWith("{"));
    std::filesystem::remove(latin1);
    EXPECT_EQ(dashcfgRaw({"dump", latin1}, out), 2);  // gone, and no look-alike read instead
}

// Input is read up to a limit only: a larger file is refused, not loaded whole.
TEST_F(DashcfgTest, InputLargerThanTheLimitIsRefused) {
    ASSERT_EQ(dashcfg({"build", "--output", path("a.dat")}).exitCode, 0);
    QByteArray padded = readAll(path("a.dat"));
    // Exactly at the limit, which must still be accepted; the byte appended below makes 19893 and
    // must be refused.
    padded.resize(static_cast<qsizetype>(config::kMaxConfigFileSize));  // trailing bytes ignored
    writeAll(path("largest.dat"), padded);
    EXPECT_EQ(dashcfg({"dump", path("largest.dat")}).exitCode, 0);
    padded.append('\0');
    writeAll(path("large.dat"), padded);
    for (const QStringList& arguments :
         {QStringList{"dump", path("large.dat")},
          QStringList{"build", "--import", path("large.dat"), "--output", path("o.dat")}}) {
        const Outcome run = dashcfg(arguments);
        // Counted as a file that cannot be read (2), not as damaged contents (1).
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("larger than 19892 bytes")) << run.err.toStdString();
    }

    QFile csv(path("huge.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    // Sets the length to 16777217, one byte past the CSV limit, without writing that much data.
    ASSERT_TRUE(csv.resize(static_cast<qint64>(config::kMaxDefaultFileSize) + 1));  // sparse
    csv.close();
    const Outcome run =
        dashcfg({"build", "--channels", path("huge.csv"), "--output", path("o.dat")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("larger than 16777216 bytes")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("o.dat")));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt keeps using argc and argv while the application object lives, so it is created here,
    // where they last as long as the tests.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns 0 only when no test failed, which becomes the exit status of the test program.
    return RUN_ALL_TESTS();
}
