// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tools against hostile inputs and limits: read times that jump, a line speed no
// line runs at, the file-size limit, a FIFO nobody writes to, file names that are no UTF-8, and
// one exit status for each kind of failure.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <string>
#include <vector>

#include "rundecoder.h"
#include "session/capture.h"
#include "sim/generator.h"
#include "testsupport/memorysink.h"

namespace {

using ketra2decode::testing::Outcome;
using ketra2decode::testing::RunDecoder;

constexpr std::int64_t kCentury = 36525LL * 86400 * 1000000;  // microseconds

class FaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Generator generator(3, 115200);
        while (generator.nextDue() < 3 * 1000000LL) generator.next(m_raw);
    }
    // A capture of the first `bytes` of the stream in reads of 50 bytes, times from `readTime`.
    template <typename ReadTime>
    QString capture(const char* name, std::size_t bytes, std::uint32_t bitsPerSecond,
                    ReadTime&& readTime) {
        session::testing::MemorySink sink;
        session::CaptureWriter writer(sink);
        EXPECT_TRUE(writer.start({0, bitsPerSecond, "/dev/ttyUSB0"}));
        for (std::size_t at = 0, k = 0; at < bytes; at += 50, ++k) {
            EXPECT_TRUE(writer.appendAt(readTime(k), session::ByteSpan(m_raw).subspan(at, 50)));
        }
        return write(name, sink.data);
    }
    QString write(const char* name, const std::vector<std::uint8_t>& bytes) {
        const QString path = m_dir.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qsizetype>(bytes.size()));
        return path;
    }
    // `program` with `arguments` under a shell's command line `prefix` ("ulimit -f 8; ").
    static Outcome runShell(const QString& prefix, const QString& program,
                            const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), prefix + QStringLiteral("exec \"$@\""),
                                  QStringLiteral("sh"), program} +
                          arguments);
        EXPECT_TRUE(process.waitForStarted());
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    live::ByteVector m_raw;
    QTemporaryDir m_dir;
};

// The seconds of "duration N s" in a summary.
double durationOf(const QByteArray& report) {
    const qsizetype at = report.indexOf("duration ");
    return at < 0 ? -1.0 : report.mid(at + 9).split(' ').first().toDouble();
}

// A 1 KB capture whose read times jump a century or past 2^63 us, or whose header says 1 bit/s:
// the summary names no century, and the wide table stays about the size of the input's values.
TEST_F(FaultsTest, OutputIsBoundedByTheInputWhateverItsTimesClaim) {
    const struct {
        QString path;
        double mostSeconds;
    } cases[] = {
        {capture("century.k2cap", 1000, 115200,
                 [](std::size_t k) {
                     return static_cast<std::int64_t>(k) * 10000 + (k >= 10 ? kCentury : 0);
                 }),
         61.0},
        {capture("beyond.k2cap", 1000, 115200,
                 [](std::size_t k) {
                     return k < 10 ? static_cast<std::int64_t>(k) * 10000 : session::kMaxReadMicros;
                 }),
         61.0},
        {capture("slow.k2cap", 1500, 1, [](std::size_t) { return std::int64_t{0}; }), 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Outcome summary = RunDecoder({QStringLiteral("--summary"), c.path});
        EXPECT_EQ(summary.exitCode, 0) << summary.err.toStdString();
        const double seconds = durationOf(summary.out);
        EXPECT_GT(seconds, 0.0) << summary.out.toStdString();
        EXPECT_LE(seconds, c.mostSeconds) << summary.out.toStdString();

        const QString out = m_dir.filePath(QStringLiteral("wide.csv"));
        const Outcome wide =
            runShell(QStringLiteral("ulimit -f 2048; "), QStringLiteral(KETRA2_DECODE_PATH),
                     {QStringLiteral("--wide"), c.path, QStringLiteral("-o"), out});
        EXPECT_EQ(wide.exitCode, 0) << wide.err.toStdString();
        EXPECT_LT(QFile(out).size(), 200 * 1000);
    }
}

// With the file-size limit reached the run ends with the system's reason, status 2, not killed
// by SIGXFSZ.
TEST_F(FaultsTest, TheFileSizeLimitEndsTheRunWithTheReason) {
    const QString input = write("run.bin", std::vector<std::uint8_t>(m_raw.begin(), m_raw.end()));
    const QString out = m_dir.filePath(QStringLiteral("out"));
    const struct {
        QString program;
        QStringList arguments;
    } cases[] = {
        {QStringLiteral(KETRA2_DECODE_PATH), {input, QStringLiteral("-o"), out}},
        {QStringLiteral(KETRA2_DECODE_PATH),
         {QStringLiteral("--wide"), QStringLiteral("--rate"), QStringLiteral("1000"), input,
          QStringLiteral("-o"), out}},
        {QStringLiteral(KETRA2_SIM_PATH),
         {QStringLiteral("--output"), out, QStringLiteral("--duration"), QStringLiteral("10")}},
        {QStringLiteral(KETRA2_SIM_PATH),
         {QStringLiteral("--pty"), QStringLiteral("--duration"), QStringLiteral("3"),
          QStringLiteral("--speed"), QStringLiteral("230400"), QStringLiteral("--save"), out}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = runShell(QStringLiteral("ulimit -f 8; "), c.program, c.arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("File too large")) << run.err.toStdString();
    }
}

// One convention: 0 done (a torn tail is a note), 1 damaged input, 2 a file that cannot be read.
TEST_F(FaultsTest, ExitStatusSaysWhatKindOfFailure) {
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    ASSERT_TRUE(writer.appendAt(0, session::ByteSpan(m_raw).first(5000)));
    ASSERT_TRUE(writer.appendAt(100000, session::ByteSpan(m_raw).subspan(5000, 5000)));
    const std::vector<std::uint8_t> good = sink.data;
    std::vector<std::uint8_t> header = good;
    header[21] ^= 1;
    std::vector<std::uint8_t> record = good;
    record[good.size() - 10] ^= 1;
    std::vector<std::uint8_t> torn = good;
    torn.resize(good.size() - 10);
    std::vector<std::uint8_t> count = {0x09, 'K', '2', 'C', 0xC9};  // a count message first
    count.insert(count.end(), m_raw.begin(), m_raw.end());
    const struct {
        QString path;
        int status;
    } cases[] = {
        {write("good.k2cap", good), 0},     {write("torn.k2cap", torn), 0},
        {write("count.bin", count), 0},     {write("header.k2cap", header), 1},
        {write("record.k2cap", record), 1}, {m_dir.filePath(QStringLiteral("missing.k2cap")), 2},
    };
    for (const auto& c : cases) {
        for (const QString& mode :
             {QString(), QStringLiteral("--wide"), QStringLiteral("--summary")}) {
            QStringList arguments{c.path};
            if (!mode.isEmpty()) arguments.prepend(mode);
            const Outcome run = RunDecoder(arguments);
            EXPECT_EQ(run.exitCode, c.status)
                << arguments.join(QLatin1Char(' ')).toStdString() << ": " << run.err.toStdString();
            EXPECT_FALSE(run.err.contains("changed in transfer")) << run.err.toStdString();
        }
    }
}

// SIGINT or SIGTERM while the input is a FIFO that no program opened for writing ends the run
// as the end of an empty input: status 0.
TEST_F(FaultsTest, ASignalWhileWaitingForAFifosWriterEndsCleanly) {
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& mode : {QString(), QStringLiteral("--wide"), QStringLiteral("--summary")}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            QStringList arguments{fifo};
            if (!mode.isEmpty()) arguments.prepend(mode);
            QProcess process;
            process.start(QStringLiteral(KETRA2_DECODE_PATH), arguments);
            ASSERT_TRUE(process.waitForStarted());
            QThread::msleep(400);
            const auto pid = static_cast<pid_t>(process.processId());
            ASSERT_GT(pid, 0) << "ended before the signal";  // kill(0) would reach the group
            ::kill(pid, signal);
            ASSERT_TRUE(process.waitForFinished(10000));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << mode.toStdString() << " signal " << signal << ": "
                                             << process.readAllStandardError().toStdString();
        }
    }
}

// A file name that is no valid UTF-8 names its own file in both tools, not a look-alike.
TEST_F(FaultsTest, FileNamesAreTakenByteForByte) {
    const QByteArray folder = QFile::encodeName(m_dir.path());
    const Outcome made =
        runShell(QStringLiteral("export F=\"$(printf '%s/caf\\351.bin' '") +
                     QString::fromLocal8Bit(folder) + QStringLiteral("')\"; "),
                 QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("\"$0\" --output \"$F\" --duration 1 && "
                                 "\"$1\" --summary \"$F\""),
                  QStringLiteral(KETRA2_SIM_PATH), QStringLiteral(KETRA2_DECODE_PATH)});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.contains(" messages, 0 bytes skipped, ")) << made.out.toStdString();
    const std::string latin1 = folder.toStdString() + "/caf\xe9.bin";
    struct stat info {};
    EXPECT_EQ(::stat(latin1.c_str(), &info), 0) << "no file named with the byte E9";
    const std::string lookAlike = folder.toStdString() + "/caf\xef\xbf\xbd.bin";  // U+FFFD
    EXPECT_NE(::stat(lookAlike.c_str(), &info), 0) << "a look-alike was written";
}

}  // namespace
