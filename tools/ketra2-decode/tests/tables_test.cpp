// SPDX-License-Identifier: GPL-3.0-or-later
// ketra2-decode --wide and --laps run as a program, on a raw file, a capture and standard input:
// the tables are those of the session library, and a capture reads as the raw file it wraps.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "engineering/channels.h"
#include "engineering/laps.h"
#include "rundecoder.h"
#include "session/capture.h"
#include "session/export.h"
#include "session/session.h"
#include "sim/generator.h"
#include "testsupport/memorysink.h"

namespace {

using ketra2decode::testing::Outcome;
using ketra2decode::testing::RunDecoder;

// Builds one simulated stream and holds it as a raw file, as a capture file and as a session
// decoded in the test's own process. The tests run the program on the files and compare its output
// as text with what the library's writers make of that session, so the expected tables follow the
// libraries and are not stored. Other tests damage copies of the capture or combine options
// wrongly, and check the exit status, the message and how much was printed. This helper copies the
// bytes into the type that QFile, QProcess and the comparisons take.
QByteArray asBytes(const live::ByteVector& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// 200 s of the simulated unit (two complete laps), raw and as a capture of 230-byte reads.
class TablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Generator generator(2, 115200);
        while (generator.nextDue() < 200 * 1000000LL) generator.next(m_raw);
        session::CaptureWriter writer(m_capture);
        ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
        // 230 bytes every 20000 us are 11500 bytes a second, just under the 11520 that 115200
        // bit/s carries at ten bits a byte, so the read times are ones a real line could give. The
        // last read takes what is left: a stream of 1000 bytes would end with 80 bytes at 80000
        // us.
        for (std::size_t at = 0, k = 0; at < m_raw.size(); at += 230, ++k) {
            ASSERT_TRUE(writer.appendAt(static_cast<std::int64_t>(k) * 20000,
                                        session::ByteSpan(m_raw).subspan(
                                            at, std::min<std::size_t>(230, m_raw.size() - at))));
        }
        // Comes before m_capture.data is copied to a file, so that the copy does not depend on
        // anything the writer might still hold.
        ASSERT_TRUE(writer.flush());
        m_rawPath = write(QStringLiteral("run.bin"), m_raw);
        m_capturePath = write(QStringLiteral("run.k2cap"), m_capture.data);

        // The expected session is built from the raw bytes and never from the capture. A run on
        // the capture that gives the same table therefore also shows that the wrapping was removed
        // without loss.
        session::SessionBuilder builder;
        builder.feed(m_raw);
        m_session = builder.finish();
    }
    // Replaces a file of the same name. The file is closed on return, so a program started
    // afterwards reads the complete content.
    QString write(const QString& name, const live::ByteVector& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(asBytes(bytes));
        return path;
    }

    QTemporaryDir m_dir;
    live::ByteVector m_raw;
    // Its data are the bytes of the capture file; tests that damage a capture work on a copy of
    // them.
    session::testing::MemorySink m_capture;
    QString m_rawPath;
    QString m_capturePath;
    session::Session m_session;
};

TEST_F(TablesTest, LapsAndWideTablesFromRawFileCaptureAndStandardInput) {
    session::StringTextSink laps;
    ASSERT_TRUE(engineering::WriteLapTableCsv(engineering::LapTable(m_session),
                                              engineering::kDecodeLapColumns, laps)
                    .ok);
    // Two laps at least, so that the comparisons below are not between tables that hold nothing
    // but a header.
    ASSERT_GE(m_session.laps().size(), 2U);
    session::StringTextSink wide;
    session::WideOptions options;
    // Has to equal the --rate given to the program below, as the two tables are compared character
    // for character.
    options.rate = 10.0;
    ASSERT_TRUE(session::WriteWideCsv(m_session, options, wide).ok);

    for (const QString& input : {m_rawPath, m_capturePath}) {
        const Outcome lapRun = RunDecoder({QStringLiteral("--laps"), input});
        EXPECT_EQ(lapRun.exitCode, 0) << lapRun.err.toStdString();
        EXPECT_EQ(lapRun.out.toStdString(), laps.text());
        EXPECT_TRUE(lapRun.out.startsWith("Lap,Start [s],Lap Time [s],"));

        const Outcome wideRun = RunDecoder(
            {QStringLiteral("--wide"), QStringLiteral("--rate"), QStringLiteral("10"), input});
        EXPECT_EQ(wideRun.exitCode, 0) << wideRun.err.toStdString();
        EXPECT_EQ(wideRun.out.toStdString(), wide.text());
    }
    // With no file argument the input is standard input. There is no file name to go by here, so
    // the capture has to be recognised by its bytes.
    const Outcome piped = RunDecoder({QStringLiteral("--laps")}, asBytes(m_capture.data));
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.out.toStdString(), laps.text());

    // 50 rows a second unless --rate is given.
    const Outcome fifty = RunDecoder({QStringLiteral("--wide"), m_rawPath});
    EXPECT_EQ(fifty.exitCode, 0);
    // One header line, then rows numbered from 0 up to floor(duration * 50). For a duration of
    // 199.99 s the product is 9999.5, which gives rows 0 to 9999 and so 10001 line ends.
    EXPECT_EQ(fifty.out.count('\n'),
              1 + static_cast<qsizetype>(std::floor(m_session.duration() * 50.0)) + 1);
    EXPECT_TRUE(fifty.out.startsWith("Time [s],Lap,Lateral Acceleration [g],"));
}

TEST_F(TablesTest, InterruptWhileReadingStandardInputWritesTheTableOfWhatCame) {
    session::StringTextSink laps;
    ASSERT_TRUE(engineering::WriteLapTableCsv(engineering::LapTable(m_session),
                                              engineering::kDecodeLapColumns, laps)
                    .ok);
    // The output file exists beforehand with other content, so the exact comparison at the end
    // also shows that the table replaces the old text and is not added to it.
    const QString output = write(QStringLiteral("laps.csv"), {'o', 'l', 'd', '\n'});
    // The stream comes through a pipe that stays open, as from a live line: the program waits
    // in its read for more when Ctrl+C ends the input.
    QProcess process;
    // RunDecoder closes the input after writing, which would end the run by itself; here the
    // process is driven by hand to keep the pipe open.
    process.start(QStringLiteral(KETRA2_DECODE_PATH),
                  {QStringLiteral("--laps"), QStringLiteral("-o"), output});
    ASSERT_TRUE(process.waitForStarted());
    // write() only queues the bytes in this process. The loop after it waits until they have gone
    // into the pipe; otherwise the signal could arrive before the end of the stream does.
    process.write(asBytes(m_raw));
    while (process.bytesToWrite() > 0) ASSERT_TRUE(process.waitForBytesWritten(10000));
    QThread::msleep(500);  // read and decoded; waiting for more
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The whole stream was delivered before the signal, so the interrupted run owes the full
    // table, the same text as from a file read to its end.
    EXPECT_EQ(written.readAll().toStdString(), laps.text()) << err.toStdString();
}

TEST_F(TablesTest, PerMessageOutputReadsACaptureAsItsRawStream) {
    const Outcome raw = RunDecoder({m_rawPath});
    const Outcome capture = RunDecoder({m_capturePath});
    EXPECT_EQ(raw.exitCode, 0);
    EXPECT_EQ(capture.exitCode, 0) << capture.err.toStdString();
    EXPECT_EQ(capture.out, raw.out);
    // The messages must match as well as the rows: reading an intact capture adds no remark of its
    // own.
    EXPECT_EQ(capture.err, raw.err);
}

TEST_F(TablesTest, DamagedCapturesAndWrongOptions) {
    // Cut in the middle of the last record: read with a warning.
    live::ByteVector torn = m_capture.data;
    torn.resize(torn.size() - 100);
    const Outcome tornRun =
        RunDecoder({QStringLiteral("--laps"), write(QStringLiteral("torn.k2cap"), torn)});
    EXPECT_EQ(tornRun.exitCode, 0);
    EXPECT_TRUE(
        tornRun.err.contains("torn.k2cap\": the recording stopped in the middle of a write"))
        << tornRun.err.toStdString();

    // A damaged record: the rows before it, the reason, status 1 (damaged input).
    live::ByteVector damaged = m_capture.data;
    // XOR with a single bit changes the byte whatever its value was, which storing a fixed value
    // would not ensure. The middle of the file leaves many whole records before the damage.
    damaged[damaged.size() / 2] ^= 0x10;
    const QString damagedPath = write(QStringLiteral("damaged.k2cap"), damaged);
    for (const QStringList& args :
         {QStringList{QStringLiteral("--laps"), damagedPath}, QStringList{damagedPath}}) {
        const Outcome cut = RunDecoder(args);
        EXPECT_EQ(cut.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(cut.err.contains("damaged.k2cap\": damaged record at byte"))
            << cut.err.toStdString();
        // More than one line end means the header and at least one row: what was decoded before
        // the damage is still written, although the status is 1.
        EXPECT_GT(cut.out.count('\n'), 1) << args.join(' ').toStdString();
    }

    live::ByteVector versionTwo = m_capture.data;
    // The byte at offset 8 carries the format version, as the message expected below shows. The
    // rest of the capture is unchanged, so the version alone causes the refusal.
    versionTwo[8] = 2;
    const QString v2 = write(QStringLiteral("v2.k2cap"), versionTwo);
    for (const QStringList& args : {QStringList{QStringLiteral("--wide"), v2}, QStringList{v2}}) {
        const Outcome refused = RunDecoder(args);
        EXPECT_EQ(refused.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(
            refused.err.contains("capture format version 2, but this program reads version 1"))
            << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty() || refused.out.count('\n') == 1);  // a header at most
    }

    // In turn: two tables at once, a rate without --wide, then rates that are zero, no number, and
    // a number far too large to use, and last a lap table asked of a port. Each must be refused
    // with the usage status 64 before anything is printed.
    const QStringList wrong[] = {
        {QStringLiteral("--wide"), QStringLiteral("--laps"), m_rawPath},
        {QStringLiteral("--rate"), QStringLiteral("10"), m_rawPath},
        {QStringLiteral("--wide"), QStringLiteral("--rate"), QStringLiteral("0"), m_rawPath},
        {QStringLiteral("--wide"), QStringLiteral("--rate"), QStringLiteral("x"), m_rawPath},
        {QStringLiteral("--wide"), QStringLiteral("--rate"), QStringLiteral("1e300"), m_rawPath},
        {QStringLiteral("--laps"), QStringLiteral("--port"), QStringLiteral("/dev/null")},
    };
    for (const QStringList& args : wrong) {
        const Outcome refused = RunDecoder(args);
        EXPECT_EQ(refused.exitCode, 64) << args.join(' ').toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << args.join(' ').toStdString();
    }
}

// Splits at each comma and knows no quoting, so it suits tables whose cells hold no commas.
// std::getline gives no field after a trailing comma, hence the extra one: "a,b," becomes "a", "b"
// and "", while an empty line has no fields.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) out.push_back(field);
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

TEST_F(TablesTest, WideWithConfigAddsTheEngineeringColumns) {
    const QString channelFile = QStringLiteral(KETRA2_CHANNEL_FILE);
    const Outcome wideRun =
        RunDecoder({QStringLiteral("--wide"), QStringLiteral("--rate"), QStringLiteral("10"),
                    QStringLiteral("--config"), channelFile, m_rawPath});
    ASSERT_EQ(wideRun.exitCode, 0) << wideRun.err.toStdString();

    // The same table as the libraries write.
    const engineering::LoadResult loaded = engineering::LoadChannelFile(channelFile.toStdString());
    // A failed load stops the test here with the loader's own text, before an unusable set is
    // evaluated.
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const engineering::EvaluatedSet evaluated = engineering::EvaluateAll(m_session, loaded.set);
    session::WideOptions options;
    options.rate = 10.0;
    // The configured channels enter the ordinary wide table as extra columns, so one writer
    // produces both kinds of column and their rows share the same times.
    options.extraColumns = evaluated.wideColumns();
    session::StringTextSink wide;
    ASSERT_TRUE(session::WriteWideCsv(m_session, options, wide).ok);
    EXPECT_EQ(wideRun.out.toStdString(), wide.text());

    // After the quantities: one column per mapped record of the shipped file, in its order.
    std::istringstream text(wideRun.out.toStdString());
    std::string line;
    std::getline(text, line);
    const std::vector<std::string> header = fields(line);
    // The 2 stands for the Time and Lap columns that precede the quantities; from index first on,
    // the columns belong to the configuration file.
    const std::size_t first = 2 + live::kQuantityCount;
    // Fatal, because the fixed offsets below index the header directly.
    ASSERT_EQ(header.size(), first + 26);
    EXPECT_EQ(header[first], "Lat G [G]");
    EXPECT_EQ(header[first + 2], "Speed [KPH]");
    EXPECT_EQ(header[first + 4], "Lap Time [S]");
    EXPECT_EQ(header[first + 5], "Engine [RPM]");
    EXPECT_EQ(header[first + 10], "Oil Pres [Bar]");
    EXPECT_EQ(header[first + 19], "Lambda []");
    EXPECT_EQ(header.back(), "Damp FR [mm]");

    // Oil pressure is 2.5 V - 1.25 of Channel 1; the engine 30 x the RPM input; the speed
    // 3.6 x m/s.
    const auto column = [&header](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    const std::size_t volts = column("Channel 1 [V]");
    const std::size_t hertz = column("RPM Input [Hz]");
    const std::size_t speed = column("Speed [m/s]");
    int checked = 0;
    while (std::getline(text, line)) {
        const std::vector<std::string> row = fields(line);
        ASSERT_EQ(row.size(), header.size()) << line;
        // A quantity has no value until its first message has come, and std::stod throws on an
        // empty string, so rows that lack one of the three inputs are passed over.
        if (row[volts].empty() || row[hertz].empty() || row[speed].empty()) continue;
        // The quantities are shown as the shortest text of their float: within 1e-7 of it.
        const auto near = [](double a, double b) {
            // The added 1 makes the bound absolute near zero and relative for large values: 1e-6
            // at b = 0, about 0.006 at b = 6000.
            return std::abs(a - b) <= 1e-6 * (1 + std::abs(b));
        };
        // At offsets 10, 5 and 2 stand oil pressure, engine speed and road speed. For example, 2 V
        // must give 2.5 * 2 - 1.25 = 3.75 bar, 100 Hz must give 3000 RPM, and 10 m/s must give 36
        // km/h.
        EXPECT_PRED2(near, std::stod(row[first + 10]), 2.5 * std::stod(row[volts]) - 1.25);
        EXPECT_PRED2(near, std::stod(row[first + 5]), 30.0 * std::stod(row[hertz]));
        EXPECT_PRED2(near, std::stod(row[first + 2]), 3.6 * std::stod(row[speed]));
        ++checked;
    }
    // About 2000 rows are expected from 200 s at 10 a second. The count makes sure that skipping
    // incomplete rows did not leave the formulas nearly untested.
    EXPECT_GT(checked, 1000);

    // A damaged configuration file: status 1; a missing one 2; --config without --wide or --laps
    // (whose --stats may name its channels) 64.
    const Outcome damaged = RunDecoder({QStringLiteral("--wide"), QStringLiteral("--config"),
                                        write(QStringLiteral("bad.dat"), {1, 52, 0}), m_rawPath});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.err.contains("The data file maybe corrupt")) << damaged.err.toStdString();
    EXPECT_TRUE(damaged.out.isEmpty());
    const Outcome missing = RunDecoder({QStringLiteral("--wide"), QStringLiteral("--config"),
                                        m_dir.filePath(QStringLiteral("none.dat")), m_rawPath});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("none.dat")) << missing.err.toStdString();
    // The channel file is the good one, so the status 64 comes from the combination of options
    // alone.
    const Outcome usage = RunDecoder(
        {QStringLiteral("--summary"), QStringLiteral("--config"), channelFile, m_rawPath});
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_TRUE(usage.err.contains("--config needs --wide or --laps")) << usage.err.toStdString();

    // The table never replaces the configuration file it reads.
    const QByteArray shipped = [&channelFile] {
        QFile file(channelFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Works on a copy in the temporary directory, so the shipped file is not at risk should the
    // refusal fail. The same path is then given both as --config and as the output.
    const QString config = write(QStringLiteral("car7.csv"), {shipped.begin(), shipped.end()});
    const Outcome same = RunDecoder({QStringLiteral("--wide"), QStringLiteral("--config"), config,
                                     QStringLiteral("-o"), config, m_rawPath});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_EQ(same.err.toStdString(), "ketra2-decode: cannot write \"" + config.toStdString() +
                                          "\": it is the --config file\n");
    QFile kept(config);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The content must be intact after the refusal, so the check has to come before the output is
    // opened: opening it for a new table would already have emptied the file.
    EXPECT_EQ(kept.readAll(), shipped);
}

}  // namespace

namespace {

// --laps --sectors --stats: the one lap table with its optional columns, as the library writes
// it; --best the theoretical best of the same sectors.
TEST_F(TablesTest, LapsWithSectorsStatisticsAndTheTheoreticalBest) {
    engineering::LapTableOptions options;
    // Two boundaries cut a lap into three sectors: up to 700 m, from 700 to 1500 m, and from there
    // to the end of the lap. These are the columns S1 to S3 expected below.
    options.sectors = {700.0, 1500.0};
    // The statistics have to be listed in the order of the --stats argument, since the order
    // decides the columns and the texts are compared whole.
    options.stats.push_back({"Speed [m/s]", m_session.series(live::Quantity::Speed), 3});
    options.stats.push_back(
        {"Lateral Acceleration [g]", m_session.series(live::Quantity::LateralAcceleration), 3});
    const engineering::LapTableData table = engineering::LapTable(m_session, options);
    session::StringTextSink laps;
    ASSERT_TRUE(engineering::WriteLapTableCsv(table, engineering::kDecodeLapColumns, laps).ok);
    session::StringTextSink best;
    ASSERT_TRUE(engineering::WriteBestSectorsCsv(table, best).ok);

    // The blank after the comma in the --stats list is not part of the second name: the column
    // must come out under the same heading as the library's, which has no leading blank.
    const Outcome run =
        RunDecoder({QStringLiteral("--laps"), QStringLiteral("--sectors"),
                    QStringLiteral("700,1500"), QStringLiteral("--stats"),
                    QStringLiteral("Speed [m/s], Lateral Acceleration [g]"), m_capturePath});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), laps.text());
    EXPECT_TRUE(
        run.out.startsWith("Lap,Start [s],Lap Time [s],Maximum Speed [m/s],Distance "
                           "[m],S1 [s],S2 [s],S3 [s],Speed [m/s] min,Speed [m/s] mean,"));
    // Run without --stats, while the expected text comes from a table that has them: the best
    // sectors do not depend on the statistics columns.
    const Outcome bestRun =
        RunDecoder({QStringLiteral("--laps"), QStringLiteral("--sectors"),
                    QStringLiteral("700,1500"), QStringLiteral("--best"), m_capturePath});
    EXPECT_EQ(bestRun.exitCode, 0) << bestRun.err.toStdString();
    EXPECT_EQ(bestRun.out.toStdString(), best.text());
    EXPECT_TRUE(bestRun.out.contains("\nTheoretical Best,,,"));

    // The arguments leave out the input, which the loop below appends, and the message is a
    // fragment to be found in the error text, not the whole of it.
    struct Wrong {
        QStringList args;
        const char* message;
    };
    // These cover descending boundaries, a boundary with trailing text ("7x" must not pass as 7),
    // --best without sectors, sectors outside --laps, and a statistic of an unknown channel.
    const std::vector<Wrong> wrong = {
        {{QStringLiteral("--laps"), QStringLiteral("--sectors"), QStringLiteral("1500,700")},
         "the sector boundaries must ascend: 700 after 1500"},
        {{QStringLiteral("--laps"), QStringLiteral("--sectors"), QStringLiteral("7x")},
         "a sector boundary must be a distance in metres, not \"7x\""},
        {{QStringLiteral("--laps"), QStringLiteral("--best")}, "--best needs --sectors"},
        {{QStringLiteral("--wide"), QStringLiteral("--sectors"), QStringLiteral("700")},
         "--sectors, --best and --stats need --laps"},
        {{QStringLiteral("--laps"), QStringLiteral("--stats"), QStringLiteral("Oil [Bar]")},
         "no channel named \"Oil [Bar]\""},
    };
    for (const Wrong& w : wrong) {
        const Outcome r = RunDecoder(w.args + QStringList{m_capturePath});
        EXPECT_EQ(r.exitCode, 64) << w.message;
        EXPECT_TRUE(r.err.contains(w.message)) << r.err.toStdString();
        // Even the unknown channel has to be refused before the table's header is printed.
        EXPECT_TRUE(r.out.isEmpty()) << w.message;
    }
}

}  // namespace
