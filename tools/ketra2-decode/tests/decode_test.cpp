// SPDX-License-Identifier: GPL-3.0-or-later
// ketra2-decode run as a program: on a capture written with the encoder, on standard input, and
// on a real pseudo-terminal standing in for the serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "live/encoder.h"
#include "live/protocol.h"
#include "rundecoder.h"

namespace {

using ketra2decode::testing::Outcome;
using ketra2decode::testing::RunDecoder;

using live::ByteVector;

struct Row {
    std::uint64_t offset;
    int type;
    int length;
    std::vector<double> values;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    os << r.offset << "," << r.type << "," << r.length;
    for (const double v : r.values) os << "," << v;
    return os;
}

// A capture with one message of every type and the values that went in; noise bytes that are no
// type code lie between messages.
struct Capture {
    ByteVector bytes;
    std::vector<Row> rows;
    std::uint64_t noise = 0;

    void add(int type, std::vector<double> values, auto encode) {
        const std::size_t start = bytes.size();
        encode(bytes);
        rows.push_back({start, type, static_cast<int>(bytes.size() - start), std::move(values)});
    }
    void addNoise(std::initializer_list<std::uint8_t> junk) {
        bytes.insert(bytes.end(), junk);
        noise += junk.size();
    }
};

Capture everyType() {
    Capture c;
    c.addNoise({0xFF, 0x00, 0x07});
    c.add(8, {1.5, -0.25}, [](ByteVector& b) { live::EncodeAccelerations(b, 1.5, -0.25); });
    c.add(9, {1193046}, [](ByteVector& b) { live::EncodeCount(b, 1193046); });
    c.add(10, {52.1234567, -1.0000001, 16777.216},
          [](ByteVector& b) { live::EncodeGpsPosition(b, 52.1234567, -1.0000001, 16777.216); });
    c.addNoise({36, 200});
    c.add(11, {12.34, 0.05}, [](ByteVector& b) { live::EncodeGpsSpeed(b, 12.34, 0.05); });
    c.add(12, {1}, [](ByteVector& b) { live::EncodeFlag(b, 12, true); });
    c.add(13, {0}, [](ByteVector& b) { live::EncodeFlag(b, 13, false); });
    const double kilohertz = 1.0 / (4000 * live::FrequencyTickSeconds());
    for (int type = 14; type <= 18; ++type) {
        c.add(type, {kilohertz}, [&](ByteVector& b) { live::EncodeFrequency(b, type, 1000.0); });
    }
    c.add(19, {1}, [](ByteVector& b) { live::EncodeBlock(b, ByteVector{20, 1, 2, 23}); });
    for (int type = 20; type <= 35; ++type) {
        const double volts = (type - 19) * 1.125;
        c.add(type, {volts}, [&](ByteVector& b) { live::EncodeAnalogue(b, type, volts); });
    }
    c.add(8, {-0.0, 127.99609375},
          [](ByteVector& b) { live::EncodeAccelerations(b, -0.0, 127.99609375); });
    return c;
}

std::vector<Row> parseCsv(const QByteArray& out) {
    std::vector<Row> rows;
    const QList<QByteArray> lines = out.split('\n');
    EXPECT_GE(lines.size(), 2);
    EXPECT_EQ(lines.front(), "offset,type,length,v0,v1,v2");
    EXPECT_EQ(lines.back(), "");  // every row ends in a newline
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        EXPECT_EQ(fields.size(), 6) << lines[i].toStdString();
        if (fields.size() != 6) continue;
        Row row{fields[0].toULongLong(), fields[1].toInt(), fields[2].toInt(), {}};
        for (int k = 3; k < 6; ++k) {
            if (fields[k].isEmpty()) break;
            row.values.push_back(std::strtod(fields[k].constData(), nullptr));
        }
        rows.push_back(row);
    }
    return rows;
}

QByteArray asBytes(const ByteVector& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

QByteArray summary(std::size_t messages, std::uint64_t skipped) {
    return QByteArray::number(static_cast<qulonglong>(messages)) + " messages, " +
           QByteArray::number(static_cast<qulonglong>(skipped)) + " bytes skipped\n";
}

TEST(Ketra2Decode, CaptureFilePrintsTheMessagesThatWentIn) {
    Capture c = everyType();
    // The capture ends in the middle of a GPS message: those bytes count as skipped.
    ByteVector cut;
    live::EncodeGpsSpeed(cut, 1.0, 1.0);
    c.bytes.insert(c.bytes.end(), cut.begin(), cut.begin() + 6);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(asBytes(c.bytes));
    file.close();

    const Outcome run = RunDecoder({path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(parseCsv(run.out), c.rows);
    EXPECT_EQ(run.err, summary(c.rows.size(), c.noise + 6));

    // Standard input, by "-" and by default, gives the same output.
    for (const QStringList& args : {QStringList{QStringLiteral("-")}, QStringList{}}) {
        const Outcome piped = RunDecoder(args, asBytes(c.bytes));
        EXPECT_EQ(piped.exitCode, 0);
        EXPECT_EQ(piped.out, run.out);
        EXPECT_EQ(piped.err, run.err);
    }
}

TEST(Ketra2Decode, EmptyInputAndCommandLineErrors) {
    const Outcome version = RunDecoder({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("ketra2-decode ")) << version.out.toStdString();

    const Outcome empty = RunDecoder({}, {});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "offset,type,length,v0,v1,v2\n");
    EXPECT_EQ(empty.err, summary(0, 0));

    const Outcome missing = RunDecoder({QStringLiteral("/nonexistent/capture.bin")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("/nonexistent/capture.bin")) << missing.err.toStdString();
    EXPECT_TRUE(missing.out.isEmpty());

    const Outcome noDevice =
        RunDecoder({QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-tty")});
    EXPECT_EQ(noDevice.exitCode, 2);
    EXPECT_TRUE(noDevice.err.contains("/dev/nonexistent-tty")) << noDevice.err.toStdString();

    // Wrong usage: 64.
    EXPECT_EQ(RunDecoder({QStringLiteral("--port"), QStringLiteral("/dev/null"),
                          QStringLiteral("--speed"), QStringLiteral("fast")})
                  .exitCode,
              64);
    EXPECT_EQ(RunDecoder({QStringLiteral("a"), QStringLiteral("b")}).exitCode, 64);
    EXPECT_EQ(RunDecoder({QStringLiteral("--bogus")}).exitCode, 64);
    EXPECT_EQ(RunDecoder({QStringLiteral("--speed"), QStringLiteral("9600")}).exitCode, 64);
}

// A folder as input is refused before anything is written.
TEST(Ketra2Decode, FolderAsInputIsRefused) {
    QTemporaryDir dir;
    const Outcome run = RunDecoder({dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(run.err,
              "ketra2-decode: cannot read \"" + dir.path().toLocal8Bit() + "\": Is a directory\n");
}

// The first failed write ends the run with the system's reason: nothing more is read.
TEST(Ketra2Decode, FailedWriteStopsTheRunWithTheReason) {
    Capture c = everyType();
    QByteArray big;
    for (int i = 0; i < 2000; ++i) big += asBytes(c.bytes);  // far more than one write of rows
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(KETRA2_DECODE_PATH), {});
    ASSERT_TRUE(process.waitForStarted());
    process.write(big);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(
        process.readAllStandardError(),
        "ketra2-decode: cannot write standard output: No space left on device\n" + summary(0, 0));
}

// --output FILE: the same CSV, put in place at the end; a failed run leaves an earlier file.
TEST(Ketra2Decode, OutputFileIsWrittenByTheWritingRule) {
    const Capture c = everyType();
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("capture.bin"));
    QFile file(capture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(asBytes(c.bytes));
    file.close();
    const Outcome toStdout = RunDecoder({capture});

    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    const Outcome run = RunDecoder({capture, QStringLiteral("--output"), csv});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err, toStdout.err);
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), toStdout.out);

    // A missing input and a folder as output change nothing.
    const QString kept = dir.filePath(QStringLiteral("kept.csv"));
    QFile earlier(kept);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\n");
    earlier.close();
    EXPECT_EQ(
        RunDecoder({dir.filePath(QStringLiteral("none.bin")), QStringLiteral("-o"), kept}).exitCode,
        2);
    const Outcome folder = RunDecoder({capture, QStringLiteral("-o"), dir.path()});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_TRUE(folder.err.contains("Is a directory")) << folder.err.toStdString();
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("capture.bin"), QStringLiteral("kept.csv"),
                           QStringLiteral("out.csv")}));

    // Nor is the input replaced by its own decoding (a typo in -o would lose the recording),
    // whatever name the output gives it.
    const QString link = dir.filePath(QStringLiteral("link.bin"));
    ASSERT_TRUE(QFile::link(capture, link));
    for (const QString& mode : {QString(), QStringLiteral("--summary"), QStringLiteral("--laps")}) {
        for (const QString& output : {capture, link}) {
            QStringList args{capture, QStringLiteral("-o"), output};
            if (!mode.isEmpty()) args.prepend(mode);
            const Outcome same = RunDecoder(args);
            EXPECT_EQ(same.exitCode, 2) << args.join(' ').toStdString();
            EXPECT_EQ(same.err, "ketra2-decode: cannot write \"" + output.toLocal8Bit() +
                                    "\": it is the input\n")
                << args.join(' ').toStdString();
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), asBytes(c.bytes)) << args.join(' ').toStdString();
            file.close();
        }
    }
}

// A pseudo-terminal pair: the program reads the slave as its serial device, the test writes the
// unit's bytes into the master.
class PortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int slave = -1;
        ASSERT_EQ(::openpty(&m_master, &slave, nullptr, nullptr, nullptr), 0);
        // The program must not inherit the master, or closing it here would not end the line.
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        m_device = QString::fromLocal8Bit(::ttyname(slave));
        ::close(slave);
    }
    void TearDown() override {
        closeMaster();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    void closeMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

    // Starts the program on the slave and waits for its header, written once the device is open.
    void start() {
        m_process.start(QStringLiteral(KETRA2_DECODE_PATH),
                        {QStringLiteral("--port"), m_device, QStringLiteral("--speed"),
                         QStringLiteral("57600")});
        ASSERT_TRUE(m_process.waitForStarted());
        readUntil(1);
        ASSERT_TRUE(m_out.startsWith("offset,type,length,v0,v1,v2\n")) << m_out.toStdString();
    }
    void send(const ByteVector& bytes) {
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads standard output until it holds `lines` lines (the header included).
    void readUntil(qsizetype lines) {
        const QDeadlineTimer deadline(20000);
        while (m_out.count('\n') < lines && !deadline.hasExpired()) {
            if (m_process.waitForReadyRead(100)) m_out += m_process.readAllStandardOutput();
            if (m_process.state() == QProcess::NotRunning) break;
        }
        m_out += m_process.readAllStandardOutput();
    }
    Outcome finish() {
        EXPECT_TRUE(m_process.waitForFinished(20000));
        m_out += m_process.readAllStandardOutput();
        return {m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1, m_out,
                m_process.readAllStandardError()};
    }

    int m_master = -1;
    QString m_device;
    QProcess m_process;
    QByteArray m_out;
};

TEST_F(PortTest, PrintsMessagesAsTheyArriveUntilTheDeviceGoesAway) {
    start();
    const Capture c = everyType();
    // In two writes cut inside a message: the cut message is completed, not lost.
    const std::size_t half = c.rows[5].offset + 3;
    send(ByteVector(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(half)));
    readUntil(1 + 5);
    send(ByteVector(c.bytes.begin() + static_cast<std::ptrdiff_t>(half), c.bytes.end()));
    readUntil(1 + static_cast<qsizetype>(c.rows.size()));
    EXPECT_EQ(parseCsv(m_out), c.rows);

    closeMaster();  // the device goes away: it cannot be read any more
    const Outcome run = finish();
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(m_device.toLocal8Bit())) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(summary(c.rows.size(), c.noise))) << run.err.toStdString();
}

TEST_F(PortTest, InterruptPrintsTheSummaryAndExitsCleanly) {
    start();
    ByteVector bytes;
    live::EncodeAnalogue(bytes, 20, 5.0);
    live::EncodeFlag(bytes, 13, true);
    live::EncodeGpsSpeed(bytes, 3.0, 0.1);
    bytes.resize(bytes.size() - 2);  // the speed message is still on its way
    send(bytes);
    readUntil(3);
    ::kill(static_cast<pid_t>(m_process.processId()), SIGINT);
    const Outcome run = finish();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(parseCsv(run.out), (std::vector<Row>{{0, 20, 4, {5.0}}, {4, 13, 3, {1.0}}}));
    EXPECT_EQ(run.err, summary(2, 8));  // the 8 bytes of the cut message
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
