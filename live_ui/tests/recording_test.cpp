// SPDX-License-Identifier: GPL-3.0-or-later
// Recording and replay end to end: the monitor window on a real pseudo-terminal records what the
// unit sends; a replay plays a file into the window; the status line under the window's area.
#include "live/encoder.h"
#include "live/port/messagebox.h"
#include "live_ui/bytesource.h"
#include "live_ui/monitordisplay.h"
#include "live_ui/sessioncontrols.h"
#include "live_ui/startmodule.h"
#include "session/capture.h"
#include "testsupport/memorysink.h"
#include "testsupport/ptypair.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <thread>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace monitor {
namespace {

using live::ByteVector;

// The stream a capture file holds, and its read times.
struct ReadBack {
    session::ReadStatus status = session::ReadStatus::Ok;
    session::CaptureInfo info;
    ByteVector stream;
    std::vector<std::int64_t> times;
};

ReadBack readCapture(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    ReadBack back;
    session::CaptureParser parser;
    parser.feed(session::ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  static_cast<std::size_t>(bytes.size())),
                [&](std::int64_t micros, session::ByteSpan piece) {
                    back.stream.insert(back.stream.end(), piece.begin(), piece.end());
                    back.times.push_back(micros);
                });
    back.status = parser.finish();
    back.info = parser.info();
    return back;
}

// A second of the unit: time pulse, accelerations, analogue channel 1, GPS speed, lap beacon.
ByteVector unitSecond(int second) {
    ByteVector out;
    live::EncodeFlag(out, 13, true);
    live::EncodeFlag(out, 12, second % 2 == 0);
    for (int i = 0; i < 50; ++i) {
        live::EncodeAccelerations(out, 0.25 + 0.001 * second, -0.5);
        live::EncodeAnalogue(out, 27, 1.5 + 0.01 * second);
        live::EncodeGpsSpeed(out, 30.0 + second, 0.5);
        if (i == 0) live::EncodeFlag(out, 13, false);
    }
    return out;
}

bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
    return done();
}

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_pty = std::make_unique<live::testing::PtyPair>(m_dir.filePath("ttyUSB0"));
    }
    void TearDown() override {
        if (m_window) m_window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void openPort() {
        m_window = MakeMonitorWindow(live::SerialPortMap(QList<live::SerialDevice>{}));
        ASSERT_TRUE(m_window->LoadPort(m_pty->path(), QStringLiteral("115200")));
    }
    SessionControls* controls() const {
        return m_window->findChild<SessionControls*>(QString(), Qt::FindDirectChildrenOnly);
    }
    QString label(const QString& name) const {
        const auto* found = m_window->findChild<QLabel*>(name);
        return found != nullptr ? found->text() : QStringLiteral("<missing>");
    }
    QString statusText() const {
        controls()->updateStatus();
        return controls()->statusLine()->line();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<live::testing::PtyPair> m_pty;
    QPointer<MonitorDisplay> m_window;
    std::vector<QString> m_messages;
    live::ScopedMessageBoxHandler m_boxes{
        [this](QWidget*, const QString&, const QString& text) { m_messages.push_back(text); }};
};

TEST_F(RecordingTest, RecordsExactlyWhatArrivedWhileTheWindowShowsIt) {
    openPort();
    const QString path = m_dir.filePath("run.k2cap");
    ASSERT_TRUE(RecordInto(m_window, path));
    EXPECT_EQ(controls()->recordAction()->text(), QStringLiteral("Stop Recording"));

    ByteVector sent;
    for (int s = 0; s < 6; ++s) {
        const ByteVector second = unitSecond(s);
        // Pieces of odd sizes, some under the 80 bytes a tick waits for.
        for (std::size_t at = 0; at < second.size(); at += 37) {
            const ByteVector piece(
                second.begin() + static_cast<std::ptrdiff_t>(at),
                second.begin() + static_cast<std::ptrdiff_t>(std::min(at + 37, second.size())));
            m_pty->write(piece);
            QCoreApplication::processEvents();
        }
        sent.insert(sent.end(), second.begin(), second.end());
    }
    ASSERT_TRUE(waitUntil([&] { return controls()->meter().bytes() == sent.size(); }));
    EXPECT_EQ(label(QStringLiteral("DataOutputLbl15")), QStringLiteral("35.000"));
    EXPECT_EQ(label(QStringLiteral("DataAnal0")), QStringLiteral("1.550"));
    EXPECT_TRUE(statusText().contains(QStringLiteral("REC run.k2cap")))
        << statusText().toStdString();

    // Flushed while recording: what is on disk already reads back (a killed monitor keeps it).
    ASSERT_TRUE(waitUntil([&] { return readCapture(path).stream.size() == sent.size(); }));

    controls()->recordAction()->trigger();  // Ctrl+R while recording stops it
    EXPECT_FALSE(controls()->recorder().recording());
    const ReadBack back = readCapture(path);
    EXPECT_EQ(back.status, session::ReadStatus::Ok);
    EXPECT_EQ(back.info.format, session::CaptureFormat::Capture);
    EXPECT_EQ(back.info.header.bitsPerSecond, 115200U);
    EXPECT_EQ(QString::fromStdString(back.info.header.device), m_pty->path());
    EXPECT_EQ(back.stream, sent);
    EXPECT_TRUE(std::is_sorted(back.times.begin(), back.times.end()));
    // Five complete laps of the beacon every other second: two, 2 s each by the time pulse.
    EXPECT_EQ(controls()->meter().completeLaps(), 2);
    EXPECT_NEAR(controls()->meter().lastLapSeconds().value_or(0.0), 2.0, 0.01);
}

// The system discards what it still holds for a device that goes away: while recording, the
// port is read as bytes arrive, so that an unplug between two ticks takes no recorded byte.
TEST_F(RecordingTest, AnUnplugBetweenTicksLosesNoRecordedByte) {
    openPort();
    m_window->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();  // no tick reads the line
    const QString path = m_dir.filePath("unplugged.k2cap");
    ASSERT_TRUE(RecordInto(m_window, path));
    const auto* port = m_window->findChild<QSerialPort*>(QStringLiteral("MSComm1"));
    ASSERT_NE(port, nullptr);
    const ByteVector second = unitSecond(0);
    ByteVector sent;
    for (std::size_t at = 0; at < 120; at += 40) {  // pieces that arrive one after the other
        const ByteVector piece(second.begin() + static_cast<std::ptrdiff_t>(at),
                               second.begin() + static_cast<std::ptrdiff_t>(at + 40));
        m_pty->write(piece);
        sent.insert(sent.end(), piece.begin(), piece.end());
        EXPECT_TRUE(waitUntil([&] { return port->bytesAvailable() == qint64(sent.size()); }, 500))
            << "read by the program: " << port->bytesAvailable() << " of " << sent.size();
    }
    m_pty->unplug();
    m_window->refreshTick();  // the next tick, if nothing saw the device go before
    ASSERT_TRUE(waitUntil([&] { return !m_window->connected(); }));
    EXPECT_EQ(controls()->meter().bytes(), sent.size());
    // The message cut by the unplug is over for the status line too: its bytes count as skipped.
    LinkMeter ended;
    ended.feed(sent, 0.0);
    ended.restartStream();
    ASSERT_GT(ended.skippedBytes(), 0U);
    EXPECT_EQ(controls()->meter().skippedBytes(), ended.skippedBytes());
    controls()->stopRecording();
    EXPECT_EQ(readCapture(path).stream, sent);

    // Recording stopped: the bytes wait in the system between ticks again.
    EXPECT_FALSE(m_window->port().readsAsBytesArrive());
}

TEST_F(RecordingTest, ClosingTheWindowRecordsWhatArrivedSinceTheLastTick) {
    openPort();
    m_window->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();  // no tick reads the line
    const QString path = m_dir.filePath("closed.k2cap");
    ASSERT_TRUE(RecordInto(m_window, path));
    const auto* port = m_window->findChild<QSerialPort*>(QStringLiteral("MSComm1"));
    ASSERT_NE(port, nullptr);
    const ByteVector second = unitSecond(0);
    const ByteVector sent(second.begin(), second.begin() + 80);
    m_pty->write(sent);
    ASSERT_TRUE(waitUntil([&] { return port->bytesAvailable() == qint64(sent.size()); }, 500));
    m_window->close();
    controls()->stopRecording();
    EXPECT_EQ(readCapture(path).stream, sent);
}

// While recording, bytes read as they arrive are kept apart from the port's own buffer: the
// window still reads them in the order they arrived, when the recording starts with bytes in the
// port's buffer and when it stops with bytes not yet read by a tick.
TEST_F(RecordingTest, BytesKeepTheirOrderWhenARecordingStartsAndStopsWhileTheyFlow) {
    openPort();
    m_window->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();  // the test ticks
    m_window->refreshTick();  // no tick runs: the port reads the first bytes that arrive
    const auto* port = m_window->findChild<QSerialPort*>(QStringLiteral("MSComm1"));
    ASSERT_NE(port, nullptr);
    ByteVector shown;
    const QObject receiver;  // ends the connection before `shown` goes: closing the window reads
    QObject::connect(m_window, &MonitorDisplay::bytesRead, &receiver, [&](const QByteArray& bytes) {
        shown.insert(shown.end(), bytes.begin(), bytes.end());
    });
    const ByteVector second = unitSecond(0);
    ByteVector sent;
    const auto send = [&](std::size_t at, std::size_t count) {
        const ByteVector piece(second.begin() + static_cast<std::ptrdiff_t>(at),
                               second.begin() + static_cast<std::ptrdiff_t>(at + count));
        m_pty->write(piece);
        sent.insert(sent.end(), piece.begin(), piece.end());
    };
    // Every byte sent and not yet shown has been read from the system by the program.
    const auto taken = [&] {
        return port->bytesAvailable() == qint64(sent.size()) - qint64(shown.size());
    };

    send(0, 40);  // read into the port's buffer before the recording
    ASSERT_TRUE(waitUntil(taken));
    const QString path = m_dir.filePath("order.k2cap");
    ASSERT_TRUE(RecordInto(m_window, path));
    send(40, 50);
    ASSERT_TRUE(waitUntil(taken));
    m_window->refreshTick();
    const std::size_t recorded = sent.size();
    EXPECT_EQ(shown, sent);

    send(90, 60);  // taken while recording, not yet read by a tick
    ASSERT_TRUE(waitUntil(taken));
    controls()->stopRecording();
    send(150, 70);  // arrives after the recording
    QTest::qWait(50);
    m_window->refreshTick();
    EXPECT_EQ(shown, sent);
    EXPECT_EQ(readCapture(path).stream,
              ByteVector(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(recorded)));
    EXPECT_TRUE(m_window->connected());
}

// Reading as bytes arrive switched on and off while the line delivers, the ticks running: the
// window shows every byte once, in order (one reader of the device at a time).
TEST_F(RecordingTest, ReadingAsBytesArriveSwitchedWhileTheLineDeliversKeepsEveryByte) {
    openPort();
    ByteVector shown;
    const QObject receiver;  // ends the connection before `shown` goes: closing the window reads
    QObject::connect(m_window, &MonitorDisplay::bytesRead, &receiver, [&](const QByteArray& bytes) {
        shown.insert(shown.end(), bytes.begin(), bytes.end());
    });
    ByteVector sent;
    for (int s = 0; s < 3; ++s) {
        const ByteVector second = unitSecond(s);
        sent.insert(sent.end(), second.begin(), second.end());
    }
    std::thread line([&] {
        for (std::size_t at = 0; at < sent.size(); at += 29) {
            m_pty->write(ByteVector(
                sent.begin() + static_cast<std::ptrdiff_t>(at),
                sent.begin() + static_cast<std::ptrdiff_t>(std::min(at + 29, sent.size()))));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int k = 0; k < 40; ++k) {
        m_window->port().setReadsAsBytesArrive(k % 2 == 0);
        QTest::qWait(7 + k % 5);
    }
    line.join();
    m_window->port().setReadsAsBytesArrive(false);
    EXPECT_TRUE(waitUntil(
        [&] { return qint64(shown.size()) + m_window->bytesWaiting() == qint64(sent.size()); }));
    ASSERT_LE(shown.size(), sent.size());
    EXPECT_EQ(shown,
              ByteVector(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(shown.size())));
    EXPECT_TRUE(m_window->connected());
}

TEST_F(RecordingTest, WriteErrorsStopTheRecordingAndTheMonitorGoesOn) {
    openPort();
    // A device that is always full: the header cannot be flushed.
    EXPECT_FALSE(RecordInto(m_window, QStringLiteral("/dev/full")));
    EXPECT_TRUE(
        statusText().contains(QStringLiteral("Recording stopped: cannot write \"/dev/full\"")))
        << statusText().toStdString();
    EXPECT_TRUE(statusText().endsWith(QStringLiteral("No space left on device")))
        << statusText().toStdString();
    EXPECT_EQ(statusText().count(QStringLiteral("cannot write")), 1) << statusText().toStdString();

    // A file that may grow to 3000 bytes only: the recording stops when it is reached, and what
    // was written before stays readable.
    const QString path = m_dir.filePath("limited.k2cap");
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool started = RecordInto(m_window, path);
    ByteVector sent;
    for (int s = 0; s < 4 && started; ++s) {
        const ByteVector second = unitSecond(s);
        m_pty->write(second);
        sent.insert(sent.end(), second.begin(), second.end());
        waitUntil([&] { return controls()->meter().bytes() == sent.size(); });
        QTest::qWait(Recorder::kFlushCheckMs + 400);  // past a flush
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(started);
    EXPECT_FALSE(controls()->recorder().recording());
    EXPECT_TRUE(statusText().contains(QStringLiteral("Recording stopped: cannot write")))
        << statusText().toStdString();
    const ReadBack back = readCapture(path);
    EXPECT_TRUE(back.status == session::ReadStatus::Ok ||
                back.status == session::ReadStatus::TornTail);
    EXPECT_GT(back.stream.size(), 0U);
    EXPECT_LT(back.stream.size(), sent.size());
    EXPECT_TRUE(std::equal(back.stream.begin(), back.stream.end(), sent.begin()));

    // The window goes on showing what arrives.
    ByteVector more;
    live::EncodeGpsSpeed(more, 77.0, 0.5);
    live::EncodeFlag(more, 0x19, false);
    while (more.size() < 100) live::EncodeAccelerations(more, 0.1, 0.1);
    m_pty->write(more);
    EXPECT_TRUE(waitUntil(
        [&] { return label(QStringLiteral("DataOutputLbl15")) == QStringLiteral("77.000"); }));
    EXPECT_EQ(controls()->recordAction()->text(), QStringLiteral("Start Recording..."));
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(RecordingTest, ReplayPlaysAFileIntoTheWindowAndARecordingMakesItACapture) {
    // A raw file of 4 s of the unit, replayed 20 times faster: paced by its time pulse.
    ByteVector raw;
    for (int s = 0; s < 4; ++s) {
        const ByteVector second = unitSecond(s);
        raw.insert(raw.end(), second.begin(), second.end());
    }
    QString error;
    std::unique_ptr<ReplaySource> source =
        ReplaySource::fromBytes(raw, QStringLiteral("run.raw"), 20.0, error);
    ASSERT_TRUE(source) << error.toStdString();
    // Pulse edges at the start of each second's bytes: offset o of the stream is at o / (bytes of a
    // second) s.
    const double bytesPerSecond = static_cast<double>(unitSecond(0).size());
    ASSERT_EQ(raw.size(), 4 * unitSecond(0).size());
    EXPECT_NEAR(source->duration(), 4.0, 0.01);  // first byte to last by the pulse
    const auto released = static_cast<double>(source->releaseUntil(1.5));
    EXPECT_LE(released, 1.5 * bytesPerSecond + 1);
    EXPECT_GT(released, 1.5 * bytesPerSecond - 256);

    m_window = MakeMonitorWindow(live::SerialPortMap(QList<live::SerialDevice>{}));
    m_window->Replay(std::move(source));
    const QString path = m_dir.filePath("replayed.k2cap");
    ASSERT_TRUE(RecordInto(m_window, path));
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Replay: run.raw, 20x")))
        << statusText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_window->sourceEnded(); }));
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("Replay: run.raw, 20x, end of file")));
    EXPECT_EQ(label(QStringLiteral("DataOutputLbl15")), QStringLiteral("33.000"));
    EXPECT_EQ(label(QStringLiteral("DataAnal0")), QStringLiteral("1.530"));
    EXPECT_TRUE(m_messages.empty());  // no port, no port message

    // The last values stay.
    QTest::qWait(300);
    EXPECT_EQ(label(QStringLiteral("DataOutputLbl15")), QStringLiteral("33.000"));

    controls()->stopRecording();
    const ReadBack back = readCapture(path);
    EXPECT_EQ(back.info.format, session::CaptureFormat::Capture);
    EXPECT_EQ(back.info.header.device, "run.raw");
    EXPECT_EQ(back.stream, raw);
}

TEST_F(RecordingTest, ReplayOfACaptureKeepsItsReadTimes) {
    // Three reads at 0, 0.2 and 1.0 s.
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    const ByteVector second = unitSecond(0);
    const session::ByteSpan all(second);
    writer.appendAt(0, all.subspan(0, 100));
    writer.appendAt(200000, all.subspan(100, 100));
    writer.appendAt(1000000, all.subspan(200));
    QString error;
    const std::unique_ptr<ReplaySource> source =
        ReplaySource::fromBytes(sink.data, QStringLiteral("a.k2cap"), 1.0, error);
    ASSERT_TRUE(source) << error.toStdString();
    EXPECT_EQ(source->releaseUntil(0.0), 100);
    EXPECT_EQ(source->releaseUntil(0.19), 100);
    EXPECT_EQ(source->releaseUntil(0.2), 200);
    EXPECT_EQ(source->releaseUntil(0.99), 200);
    EXPECT_EQ(source->releaseUntil(1.0), static_cast<qint64>(second.size()));
    EXPECT_TRUE(source->warning().isEmpty()) << source->warning().toStdString();

    // A torn tail or a damaged record: the bytes before it play, and the replay says why it ends
    // early.
    ByteVector torn = sink.data;
    torn.resize(torn.size() - 10);
    ByteVector damagedRecord = sink.data;
    damagedRecord[damagedRecord.size() - 10] ^= 0xFF;
    for (const ByteVector& file : {torn, damagedRecord}) {
        const std::unique_ptr<ReplaySource> early =
            ReplaySource::fromBytes(file, QStringLiteral("c.k2cap"), 1.0, error);
        ASSERT_TRUE(early) << error.toStdString();
        EXPECT_EQ(early->streamBytes(), 200);
        EXPECT_TRUE(early->warning().startsWith(QStringLiteral("\"c.k2cap\": ")))
            << early->warning().toStdString();
    }

    // A damaged file is refused with the reason.
    ByteVector damaged = sink.data;
    damaged[20] ^= 0xFF;  // inside the header
    EXPECT_FALSE(ReplaySource::fromBytes(damaged, QStringLiteral("b.k2cap"), 1.0, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot replay \"b.k2cap\": ")))
        << error.toStdString();
}

// A replay holds at most a bounded part of its file, whatever the file's size, and plays it all.
TEST_F(RecordingTest, ReplayStreamsTheFileInBoundedMemory) {
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    ByteVector stream;
    for (int s = 0; s < 400; ++s) {  // 400 s, about 5 MB
        const ByteVector second = unitSecond(s);
        for (int part = 0; part < 10; ++part) {
            const auto piece = session::ByteSpan(second).subspan(
                second.size() * static_cast<std::size_t>(part) / 10,
                second.size() / 10 + (part == 9 ? second.size() % 10 : 0));
            ASSERT_TRUE(writer.appendAt(s * 1000000LL + part * 100000LL, piece));
            stream.insert(stream.end(), piece.begin(), piece.end());
        }
    }
    const QString path = m_dir.filePath("long.k2cap");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(sink.data.data()),
                   static_cast<qint64>(sink.data.size()));
    }
    QString error;
    std::unique_ptr<ReplaySource> source = ReplaySource::open(path, 1.0, error);
    ASSERT_TRUE(source) << error.toStdString();
    EXPECT_EQ(source->streamBytes(), static_cast<qint64>(stream.size()));
    EXPECT_NEAR(source->duration(), 399.9, 1e-6);
    ByteVector played;
    qint64 mostHeld = 0;
    for (double t = 0.0; t < 410.0; t += 7.0) {  // a read every 7 s of the recording
        source->releaseUntil(t);
        mostHeld = std::max(mostHeld, source->heldBytes());
        const QByteArray bytes = source->readAll();
        played.insert(played.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(played, stream);
    EXPECT_LE(mostHeld, ReplaySource::kReadAheadBytes + qint64{ReplaySource::kPieceBytes});
    EXPECT_LT(mostHeld, static_cast<qint64>(stream.size()) / 4);
}

// A FIFO is read once, as its writer sends: the replay starts with the first bytes, never waits
// for more (the window's tick reads it), holds a bounded amount, and plays every byte, timed by
// the capture's read times.
TEST_F(RecordingTest, ReplayOfAFifoPlaysAsItsWriterSends) {
    std::signal(SIGPIPE, SIG_IGN);  // the writers may outlive the reading end
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    ByteVector stream;
    for (int s = 0; s < 200; ++s) {  // 200 s, about 2.5 MB
        const ByteVector second = unitSecond(s);
        ASSERT_TRUE(writer.appendAt(5000000 + s * 1000000LL, second));
        stream.insert(stream.end(), second.begin(), second.end());
    }
    const QString path = m_dir.filePath("replay.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const std::size_t half = sink.data.size() / 2;
    std::promise<void> more;
    std::thread feeder([&sink, &path, half, sent = more.get_future()] {
        QFile fifo(path);
        if (!fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        const auto* bytes = reinterpret_cast<const char*>(sink.data.data());
        fifo.write(bytes, static_cast<qint64>(half));
        sent.wait();
        fifo.write(bytes + half, static_cast<qint64>(sink.data.size() - half));
    });
    QString error;
    std::unique_ptr<ReplaySource> source = ReplaySource::open(path, 1.0, error);
    ASSERT_TRUE(source) << error.toStdString();

    ByteVector played;
    qint64 mostHeld = 0;
    const auto play = [&](double seconds) {
        source->releaseUntil(seconds);
        mostHeld = std::max(mostHeld, source->heldBytes());
        const QByteArray bytes = source->readAll();
        played.insert(played.end(), bytes.begin(), bytes.end());
    };
    // The first half, and then nothing: no wait, no end.
    for (int i = 0; i < 400 && played.size() + 100000 < half; ++i) {
        play(1e9);
        QTest::qSleep(5);
    }
    EXPECT_GT(played.size(), half / 2);
    EXPECT_FALSE(source->exhausted());
    EXPECT_EQ(source->info().format, session::CaptureFormat::Capture);
    more.set_value();
    for (int i = 0; i < 100000 && !source->exhausted(); ++i) {
        play(1e9);
        QTest::qSleep(1);
    }
    feeder.join();
    EXPECT_TRUE(source->exhausted());
    EXPECT_EQ(played, stream);
    EXPECT_TRUE(source->warning().isEmpty()) << source->warning().toStdString();
    EXPECT_NEAR(source->duration(), 199.0, 1e-6);
    EXPECT_LE(mostHeld, ReplaySource::kReadAheadBytes + qint64{ReplaySource::kPieceBytes});

    // Paced by the read times: at 10.5 s of play, the bytes read by 10 s after the first.
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::thread whole([&sink, &path] {
        QFile fifo(path);
        if (!fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        fifo.write(reinterpret_cast<const char*>(sink.data.data()),
                   static_cast<qint64>(sink.data.size()));
    });
    std::unique_ptr<ReplaySource> paced = ReplaySource::open(path, 1.0, error);
    ASSERT_TRUE(paced) << error.toStdString();
    qint64 released = 0;
    for (int i = 0; i < 1000 && released < 11 * static_cast<qint64>(unitSecond(0).size()); ++i) {
        released = paced->releaseUntil(10.5);
        paced->readAll();
        QTest::qSleep(1);
    }
    qint64 expected = 0;
    for (int s = 0; s <= 10; ++s) expected += static_cast<qint64>(unitSecond(s).size());
    EXPECT_EQ(released, expected);
    paced.reset();  // the writer may still be writing: closing the read end ends it
    whole.join();
}

// A pause between two reads longer than the cap is played as the cap and counted; read times at
// or above 2^63 us (no usable time) go with the read before.
TEST_F(RecordingTest, ReplayCutsLongPausesAndSaysSo) {
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    const ByteVector second = unitSecond(0);
    const session::ByteSpan all(second);
    constexpr std::int64_t kCentury = 3155760000LL * 1000000LL;
    ASSERT_TRUE(writer.appendAt(0, all.subspan(0, 100)));
    ASSERT_TRUE(writer.appendAt(500000, all.subspan(100, 100)));
    ASSERT_TRUE(writer.appendAt(kCentury, all.subspan(200, 100)));
    ASSERT_TRUE(writer.appendAt(kCentury + 10000000, all.subspan(300)));
    QString error;
    const std::unique_ptr<ReplaySource> source =
        ReplaySource::fromBytes(sink.data, QStringLiteral("jump.k2cap"), 1.0, error);
    ASSERT_TRUE(source) << error.toStdString();
    const double cap = ReplaySource::kMaxGapSeconds;
    const struct {
        double play;
        qint64 released;
        int gaps;
    } steps[] = {
        {0.0, 100, 0},
        {0.5, 200, 0},
        {0.5 + cap - 0.01, 200, 0},
        {0.5 + cap, 300, 1},             // a century played as the cap
        {0.5 + 2 * cap - 0.01, 300, 1},  // 10 s: a gap too, cut to the cap
        {0.5 + 2 * cap, static_cast<qint64>(second.size()), 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.play);
        EXPECT_EQ(source->releaseUntil(step.play), step.released);
        EXPECT_EQ(source->gaps(), step.gaps);
    }
    EXPECT_EQ(source->gaps(), 2);
    EXPECT_NEAR(source->skippedSeconds(), 3155760000.0 + 10.0 - 0.5 - 2 * cap, 1e-3);
    source->readAll();
    EXPECT_DOUBLE_EQ(source->position(), 3155760010.0);  // the session's time of the last read

    // In the status line.
    m_window = MakeMonitorWindow(live::SerialPortMap(QList<live::SerialDevice>{}));
    std::unique_ptr<ReplaySource> shown =
        ReplaySource::fromBytes(sink.data, QStringLiteral("jump.k2cap"), 100.0, error);
    m_window->Replay(std::move(shown));
    ASSERT_TRUE(waitUntil([&] { return m_window->sourceEnded(); }));
    controls()->updateStatus();
    EXPECT_TRUE(statusText().startsWith(
        QStringLiteral("Replay: jump.k2cap, 100x, 2 gaps cut to 2 s (3155760006 s skipped)")))
        << statusText().toStdString();
}

TEST_F(RecordingTest, ARecordingNeverReplacesTheFileBeingReplayed) {
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    ASSERT_TRUE(writer.appendAt(0, unitSecond(0)));
    const QString path = m_dir.filePath("run.k2cap");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(sink.data.data()),
                   static_cast<qint64>(sink.data.size()));
    }
    const QString link = m_dir.filePath("link.k2cap");
    ASSERT_TRUE(QFile::link(path, link));
    QString error;
    std::unique_ptr<ReplaySource> source = ReplaySource::open(path, 1.0, error);
    ASSERT_TRUE(source) << error.toStdString();
    m_window = MakeMonitorWindow(live::SerialPortMap(QList<live::SerialDevice>{}));
    m_window->Replay(std::move(source));

    for (const QString& target : {path, link}) {
        EXPECT_FALSE(RecordInto(m_window, target, &error)) << target.toStdString();
        EXPECT_EQ(error,
                  QStringLiteral("cannot write \"%1\": it is the file being replayed").arg(target));
        EXPECT_TRUE(statusText().contains(error)) << statusText().toStdString();
        EXPECT_EQ(readCapture(path).stream, unitSecond(0));
    }
    // Another file records as before.
    EXPECT_TRUE(RecordInto(m_window, m_dir.filePath("copy.k2cap")));
}

// Nor the configuration file the program reads (--config car.dat --record car.dat).
TEST_F(RecordingTest, ARecordingNeverReplacesTheConfigurationFile) {
    const QString config = m_dir.filePath("car.dat");
    const QByteArray kept("the configuration");
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kept);
    }
    m_window = MakeMonitorWindow(live::SerialPortMap(QList<live::SerialDevice>{}), {}, config);
    ASSERT_TRUE(m_window->LoadPort(m_pty->path(), QStringLiteral("115200")));
    QString error;
    EXPECT_FALSE(RecordInto(m_window, config, &error));
    EXPECT_EQ(error,
              QStringLiteral("cannot write \"%1\": it is the configuration file").arg(config));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kept);
}

// While recording the file is synced to the disk at a bounded interval and at stop; a file
// whose header cannot be written is not left behind, and the reason says "cannot write" once.
TEST_F(RecordingTest, RecordingsAreSyncedAndAFailedStartLeavesNoFile) {
    openPort();
    const QString path = m_dir.filePath("synced.k2cap");
    ASSERT_TRUE(RecordInto(m_window, path));
    controls()->recorder().setSyncIntervalMs(50);
    m_pty->write(unitSecond(0));
    EXPECT_TRUE(waitUntil([&] { return controls()->recorder().syncs() >= 2; }));
    const int whileRecording = controls()->recorder().syncs();
    controls()->stopRecording();
    EXPECT_GT(controls()->recorder().syncs(), whileRecording);
    EXPECT_EQ(Recorder::kSyncIntervalMs, 2000);

    const QString failed = m_dir.filePath("failed.k2cap");
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 16;  // less than a header
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    const bool started = RecordInto(m_window, failed, &error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(started);
    EXPECT_FALSE(QFile::exists(failed));
    EXPECT_EQ(error, QStringLiteral("cannot write \"%1\": File too large").arg(failed));
    EXPECT_EQ(statusText().count(QStringLiteral("cannot write")), 1) << statusText().toStdString();
}

// Recording, the live plot and the Display window have buttons in the status line, under the
// window's own area, and Help lists the keyboard shortcuts.
TEST_F(RecordingTest, StatusLineButtonsAndTheListOfShortcuts) {
    m_window = MakeMonitorWindow(live::SerialPortMap(QList<live::SerialDevice>{}));
    m_window->show();
    const int areaHeight =
        MonitorDisplay(live::SerialPortMap(QList<live::SerialDevice>{})).height();
    const struct {
        const char* button;
        const char* action;
    } buttons[] = {{"RecordActionButton", "RecordAction"},
                   {"LivePlotActionButton", "LivePlotAction"},
                   {"DisplayActionButton", "DisplayAction"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button);
        const auto* button = m_window->findChild<QToolButton*>(QString::fromLatin1(b.button));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->defaultAction(), nullptr);
        EXPECT_EQ(button->defaultAction()->objectName(), QString::fromLatin1(b.action));
        EXPECT_TRUE(button->isVisible());
        EXPECT_GE(button->mapTo(m_window, QPoint(0, 0)).y(), areaHeight);
    }
    const auto* help = m_window->findChild<QToolButton*>(QStringLiteral("HelpButton"));
    ASSERT_NE(help, nullptr);
    ASSERT_NE(help->menu(), nullptr);
    EXPECT_TRUE(help->menu()->actions().contains(controls()->shortcutsAction()));
    EXPECT_EQ(controls()->shortcutList(),
              QStringLiteral(
                  "Ctrl+R\tStart Recording\nCtrl+P\tLive Plot\nCtrl+D\tDisplay\nF1\tHelp file"));
}

TEST_F(RecordingTest, StatusLineStandsBelowTheUnchangedArea) {
    // The window alone, as the tests of its own area make it, and with its status line.
    MonitorDisplay bare(live::SerialPortMap(QList<live::SerialDevice>{}));
    openPort();
    const int statusHeight = StatusLine::kHeight;
    EXPECT_EQ(m_window->size(), QSize(bare.width(), bare.height() + statusHeight));
    const auto* line = m_window->findChild<StatusLine*>(QStringLiteral("StatusLine"));
    ASSERT_NE(line, nullptr);
    // The line, with its buttons at the right, fills the band under the window's own area.
    const auto* bar = m_window->findChild<QWidget*>(QStringLiteral("StatusBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, bare.height(), bare.width(), statusHeight));
    EXPECT_EQ(line->parentWidget(), bar);
    EXPECT_EQ(line->x(), 0);
    // Pixel for pixel, before any value came: the area above the line is the bare window.
    bare.show();
    EXPECT_EQ(m_window->grab(QRect(0, 0, bare.width(), bare.height())).toImage(),
              bare.grab().toImage());
    const auto frames = m_window->findChildren<QGroupBox*>();
    const auto bareFrames = bare.findChildren<QGroupBox*>();
    ASSERT_EQ(frames.size(), bareFrames.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i]->geometry(), bareFrames[i]->geometry()) << i;
    }
    EXPECT_TRUE(statusText().startsWith(m_pty->path() + QStringLiteral(", 115200 bit/s")))
        << statusText().toStdString();
    EXPECT_TRUE(statusText().contains(QStringLiteral("no message yet")));
    EXPECT_EQ(line->line(), statusText());
    // The context menu offers recording, on Ctrl+R.
    ASSERT_TRUE(m_window->actions().contains(controls()->recordAction()));
    EXPECT_EQ(m_window->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(controls()->recordAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));

    // The line comes back: the status says how long ago the last message came.
    ByteVector bytes;
    while (bytes.size() < 100) live::EncodeAccelerations(bytes, 0.1, 0.1);
    m_pty->write(bytes);
    ASSERT_TRUE(waitUntil([&] { return controls()->meter().messages() > 0; }));
    QTest::qWait(1100);
    EXPECT_TRUE(statusText().contains(QStringLiteral("last message 1 s ago")))
        << statusText().toStdString();

    m_pty->unplug();
    EXPECT_TRUE(waitUntil([&] { return !m_window->connected(); }));
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("No connection, retrying")));
}

TEST_F(RecordingTest, RecordPathGivenAtStartRecordsFromConnect) {
    StartOptions options;
    options.extraDevices.append({m_pty->path(), QStringLiteral("test unit")});
    options.preferredDevice = m_pty->path();
    options.connectAtOnce = true;
    options.recordPath = m_dir.filePath("start.k2cap");
    StartModule(options);
    ASSERT_TRUE(waitUntil([] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<MonitorDisplay*>(widget);
                window && window->connected()) {
                return true;
            }
        }
        return false;
    }));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MonitorDisplay*>(widget)) m_window = window;
    }
    ASSERT_TRUE(controls()->recorder().recording());
    const ByteVector second = unitSecond(0);
    m_pty->write(second);
    ASSERT_TRUE(waitUntil([&] { return controls()->meter().bytes() == second.size(); }));
    controls()->stopRecording();
    EXPECT_EQ(readCapture(options.recordPath).stream, second);
}

TEST(ProposedCaptureName, HasTheDateAndTime) {
    EXPECT_EQ(ProposedCaptureName(QDateTime(QDate(2026, 12, 16), QTime(5, 19, 30))),
              QStringLiteral("ketra2-2026-12-16-051930.k2cap"));
}

}  // namespace
}  // namespace monitor
