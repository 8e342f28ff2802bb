// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor window on a real pseudo-terminal, fed with streams made by the encoder.
#include "live_ui/monitordisplay.h"
#include "live/encoder.h"
#include "live/port/messagebox.h"
#include "live/port/portselection.h"
#include "testsupport/ptypair.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

#include <algorithm>
#include <memory>

namespace monitor {
namespace {

using live::ByteVector;

// Fills the stream up to exactly `size` bytes with type-19 blocks, which are never shown (one
// or two bytes that cannot hold a block are zeros, which start no message).
void padTo(ByteVector& bytes, std::size_t size) {
    while (bytes.size() + 3 <= size) {
        const std::size_t payload = std::min<std::size_t>(size - bytes.size() - 3, 255);
        live::EncodeBlock(bytes, ByteVector(payload, 0x19));
    }
    bytes.resize(std::max(bytes.size(), size), 0);
}

class MonitorDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_pty = std::make_unique<live::testing::PtyPair>(m_dir.filePath("ttyUSB0"));
        live::SelectedPortNumber = 1;
        live::SelectedPortSpeed = QStringLiteral("115200");
    }

    // Opens the window on the pseudo-terminal; the test drives the ticks itself.
    void load() {
        m_window =
            std::make_unique<MonitorDisplay>(live::SerialPortMap({{m_pty->path(), "test unit"}}));
        ASSERT_TRUE(m_window->Load());
        timer()->stop();
    }

    QTimer* timer() const { return m_window->findChild<QTimer*>("Timer1"); }
    QString text(const QString& name) const {
        const auto* label = m_window->findChild<QLabel*>(name);
        return label != nullptr ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    QString slot(int s) const { return text(QStringLiteral("DataOutputLbl%1").arg(s)); }
    QString analogue(int k) const { return text(QStringLiteral("DataAnal%1").arg(k)); }
    void click(const QString& name) const {
        QTest::mouseClick(m_window->findChild<QAbstractButton*>(name), Qt::LeftButton);
    }

    // Pumps events until the port has buffered `count` bytes.
    bool waitForBytes(qint64 count) const {
        QElapsedTimer clock;
        clock.start();
        while (m_window->bytesWaiting() < count && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QTest::qSleep(2);
        }
        return m_window->bytesWaiting() >= count;
    }
    // Sends the bytes and runs one tick once they have all arrived.
    void sendAndTick(const ByteVector& bytes) {
        const qint64 before = m_window->bytesWaiting();
        m_pty->write(bytes);
        ASSERT_TRUE(waitForBytes(before + static_cast<qint64>(bytes.size())));
        m_window->refreshTick();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<live::testing::PtyPair> m_pty;
    std::unique_ptr<MonitorDisplay> m_window;
    std::vector<QString> m_messages;
    live::ScopedMessageBoxHandler m_boxes{
        [this](QWidget*, const QString& title, const QString& text) {
            m_messages.push_back(title + QStringLiteral(": ") + text);
        }};
};

TEST_F(MonitorDisplayTest, LoadsWithEveryValueUnsetAndTheMediumRate) {
    load();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->windowTitle(), "Ketra2 Live Monitor");
    EXPECT_EQ(m_window->size(), QSize(494, 472));  // 7410 x 7080 twips
    for (int s = 8; s <= 23; ++s) EXPECT_EQ(slot(s), "n/a") << s;
    for (int k = 0; k < 16; ++k) EXPECT_EQ(analogue(k), "n/a") << k;
    EXPECT_EQ(timer()->interval(), 50);
    EXPECT_TRUE(m_window->findChild<QRadioButton*>("ScreenUpdateOption1")->isChecked());
    EXPECT_TRUE(m_window->findChild<QRadioButton*>("FilterOption1")->isChecked());
    EXPECT_TRUE(m_messages.empty());

    const struct {
        const char* option;
        int interval;
    } rates[] = {
        {"ScreenUpdateOption0", 20}, {"ScreenUpdateOption2", 200}, {"ScreenUpdateOption1", 50}};
    for (const auto& rate : rates) {
        click(rate.option);
        EXPECT_EQ(timer()->interval(), rate.interval) << rate.option;
    }
}

TEST_F(MonitorDisplayTest, WaitsForEightyBytesThenRewritesAllSixteenLabels) {
    load();
    ByteVector stream;
    live::EncodeAccelerations(stream, 0.5, -0.25);
    live::EncodeAnalogue(stream, 27, 5.0);  // Channel 1
    padTo(stream, 79);
    sendAndTick(stream);
    EXPECT_EQ(m_window->windowTitle(), "Ketra2 Live Monitor (Updating)");
    EXPECT_EQ(slot(8), "n/a");
    EXPECT_EQ(analogue(0), "n/a");
    EXPECT_EQ(m_window->bytesWaiting(), 79);  // left in the port for a later tick

    sendAndTick(ByteVector{13, 1, 14});  // time pulse on: 82 bytes wait now
    EXPECT_EQ(m_window->windowTitle(), "Ketra2 Live Monitor");
    EXPECT_EQ(m_window->bytesWaiting(), 0);
    EXPECT_EQ(slot(8), "0.500");
    EXPECT_EQ(slot(9), "-0.250");
    EXPECT_EQ(slot(17), "1");
    // Rows whose message has not come yet show zero in their format.
    for (int s : {12, 13, 14, 15, 16, 23}) EXPECT_EQ(slot(s), "0.000") << s;
    for (int s : {10, 11}) EXPECT_EQ(slot(s), "0.0000000") << s;
    for (int s : {18, 19, 20, 21, 22}) EXPECT_EQ(slot(s), "0") << s;
    EXPECT_EQ(analogue(0), "5.000");
    for (int k = 1; k < 16; ++k) EXPECT_EQ(analogue(k), "n/a") << k;

    // Without data a tick only toggles the caption.
    m_window->refreshTick();
    EXPECT_EQ(m_window->windowTitle(), "Ketra2 Live Monitor (Updating)");
    EXPECT_EQ(slot(8), "0.500");
}

TEST_F(MonitorDisplayTest, ShowsEveryInputInItsRowAndFormat) {
    load();
    ByteVector stream;
    live::EncodeAccelerations(stream, -1.0, 1.5);  // exactly -1 g is a value like any other
    live::EncodeGpsPosition(stream, -0.999, 51.1234567, 2.345);
    live::EncodeGpsSpeed(stream, 12.34, 0.56);
    live::EncodeFlag(stream, 12, true);
    live::EncodeFlag(stream, 13, false);
    live::EncodeFrequency(stream, 17, 1000.0);  // Frequency 1
    live::EncodeFrequency(stream, 14, 2000.0);  // Frequency 2
    live::EncodeFrequency(stream, 15, 50.0);
    live::EncodeFrequency(stream, 16, 4.0);
    live::EncodeFrequency(stream, 18, 1000.0);  // RPM input
    live::EncodeCount(stream, 123456);
    live::EncodeBlock(stream, ByteVector(10, 0x55));
    padTo(stream, 80);
    sendAndTick(stream);

    EXPECT_EQ(slot(8), "-1.000");
    EXPECT_EQ(slot(9), "1.500");
    EXPECT_EQ(slot(10), "-0.9990000");
    EXPECT_EQ(slot(11), "51.1234550");  // a 32-bit slot
    EXPECT_EQ(slot(12), "2.345");
    EXPECT_EQ(slot(15), "12.340");
    EXPECT_EQ(slot(16), "0.560");
    EXPECT_EQ(slot(18), "1");
    EXPECT_EQ(slot(17), "0");
    EXPECT_EQ(slot(22), "1000");
    EXPECT_EQ(slot(19), "2000");
    EXPECT_EQ(slot(20), "50");
    EXPECT_EQ(slot(21), "4");
    EXPECT_EQ(slot(23), "1000.000");
    EXPECT_GT(slot(14).toDouble(), 5.6e6);  // from the origin (0, 0) until the first reset

    // -1 g again in a later tick stays -1 g; it is not taken for "nothing received".
    stream.clear();
    live::EncodeAccelerations(stream, -1.0, -1.0);
    padTo(stream, 80);
    sendAndTick(stream);
    EXPECT_EQ(slot(8), "-1.000");
    EXPECT_EQ(slot(9), "-1.000");
}

TEST_F(MonitorDisplayTest, AnalogueChannelMapAndSmoothing) {
    load();
    ByteVector stream;
    for (int type = 20; type <= 35; ++type) live::EncodeAnalogue(stream, type, type / 10.0);
    padTo(stream, 80);
    sendAndTick(stream);
    // Type -> row: 27 is Channel 1, 20 Channel 8, 35 Channel 9, 28 Channel 16.
    const int rowOfType[16] = {8, 6, 7, 5, 4, 2, 3, 1, 16, 14, 15, 13, 12, 10, 11, 9};
    for (int type = 20; type <= 35; ++type) {
        EXPECT_EQ(analogue(rowOfType[type - 20] - 1), QString::number(type / 10.0, 'f', 3))
            << "type " << type;
    }

    // Filter on: a label still at "n/a" is approached from 0 by a tenth of the gap per message.
    m_window->close();
    m_pty->plug();
    load();
    click("FilterOption0");
    stream.clear();
    live::EncodeAnalogue(stream, 27, 2.5);
    padTo(stream, 80);
    sendAndTick(stream);
    EXPECT_EQ(analogue(0), "0.250");
    sendAndTick(stream);
    EXPECT_EQ(analogue(0), "0.475");
    // Two messages for one channel in one tick give two steps.
    stream.clear();
    live::EncodeAnalogue(stream, 27, 2.5);
    live::EncodeAnalogue(stream, 27, 2.5);
    padTo(stream, 80);
    sendAndTick(stream);
    // 0.9 x 0.475 + 0.25 = 0.6775, held just below in binary: "0.677"; then 0.9 x 0.677 + 0.25.
    EXPECT_EQ(analogue(0), "0.859");
}

// The window draws the model; it reads nothing back from its labels.
TEST_F(MonitorDisplayTest, LabelsDrawTheModelAndEachTickIsAnnounced) {
    load();
    std::vector<TickChange> changes;
    const QObject receiver;  // ends the connection before `changes` goes
    QObject::connect(m_window.get(), &MonitorDisplay::valuesChanged, &receiver,
                     [&](const TickChange& change) { changes.push_back(change); });
    click("FilterOption0");
    auto* channel1 = m_window->findChild<QLabel*>("DataAnal0");
    channel1->setText(QStringLiteral("9.000"));  // not the model's value: must not be read back
    ByteVector stream;
    live::EncodeAnalogue(stream, live::AnalogueTypeCode(1), 2.5);
    live::EncodeAccelerations(stream, 0.5, -0.25);
    padTo(stream, 80);
    sendAndTick(stream);
    EXPECT_EQ(analogue(0), "0.250");
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_TRUE(changes[0].analogueReceived[0]);
    EXPECT_TRUE(changes[0].slotReceived[8]);
    const MonitorState& state = m_window->model().state();
    for (int s = kFirstShownSlot; s <= kLastShownSlot; ++s) {
        EXPECT_EQ(slot(s).toStdString(), SlotText(state, s)) << s;
    }
    for (int k = 0; k < kAnalogueCount; ++k) {
        EXPECT_EQ(analogue(k).toStdString(), AnalogueText(state, k)) << k;
    }
}

TEST_F(MonitorDisplayTest, SmoothingOnAndOffAndTheSwitchBetween) {
    load();
    ByteVector speedTen;
    live::EncodeGpsSpeed(speedTen, 10.0, 1.0);
    padTo(speedTen, 80);
    sendAndTick(speedTen);
    EXPECT_EQ(slot(15), "10.000");

    click("FilterOption0");  // On: smoothing starts from the values shown
    ByteVector stream;
    live::EncodeGpsSpeed(stream, 20.0, 1.0);
    live::EncodeFlag(stream, 12, true);
    padTo(stream, 80);
    sendAndTick(stream);
    EXPECT_EQ(slot(15), "11.000");
    EXPECT_EQ(slot(18), "1");  // the lap beacon is never smoothed
    sendAndTick(stream);
    EXPECT_EQ(slot(15), "11.900");
    ByteVector accelerationOnly;
    live::EncodeAccelerations(accelerationOnly, 1.0, 0.0);
    padTo(accelerationOnly, 80);
    sendAndTick(accelerationOnly);
    EXPECT_EQ(slot(15), "11.900");  // nothing received: smoothed with itself
    EXPECT_EQ(slot(8), "0.100");

    click("FilterOption1");  // Off: received values as they are, the others keep their value
    sendAndTick(speedTen);
    EXPECT_EQ(slot(15), "10.000");
    EXPECT_EQ(slot(8), "0.100");
}

TEST_F(MonitorDisplayTest, PositionFromTheOriginAndResetOrigin) {
    load();
    ByteVector origin;
    live::EncodeGpsPosition(origin, -1.0, 52.0, 1.0);
    padTo(origin, 80);
    sendAndTick(origin);
    click("ResetGpsOriginBtn");
    EXPECT_NE(slot(14), "0.000");  // the click does not rewrite the labels

    ByteVector noPosition;
    live::EncodeAccelerations(noPosition, 0.0, 0.0);
    padTo(noPosition, 80);
    sendAndTick(noPosition);
    EXPECT_EQ(slot(13), "0.000");
    EXPECT_EQ(slot(14), "0.000");
    EXPECT_EQ(slot(10), "-1.0000000");  // longitude, latitude and accuracy unchanged
    EXPECT_EQ(slot(11), "52.0000000");
    EXPECT_EQ(slot(12), "1.000");

    ByteVector moved;
    live::EncodeGpsPosition(moved, -0.999, 52.001, 1.0);
    padTo(moved, 80);
    sendAndTick(moved);
    EXPECT_EQ(slot(13), "68.544");
    EXPECT_EQ(slot(14), "111.337");

    // With the filter on the position grows from zero by a tenth of the gap per tick.
    click("ResetGpsOriginBtn");
    ByteVector further;
    live::EncodeGpsPosition(further, -0.998, 52.002, 1.0);
    padTo(further, 80);
    click("FilterOption0");
    sendAndTick(further);
    EXPECT_EQ(slot(13), "6.854");
}

TEST_F(MonitorDisplayTest, PositionFarFromTheOriginReadsInFull) {
    // Before "Reset Origin" the origin is (0, 0): a circuit in California lies some 10.9 million
    // metres west of it, a number wider than the column was laid out for.
    load();
    ByteVector fix;
    live::EncodeGpsPosition(fix, -121.7534, 36.5842, 1.0);
    padTo(fix, 80);
    sendAndTick(fix);
    for (const int s : {13, 14}) {
        const auto* label = m_window->findChild<QLabel*>(QStringLiteral("DataOutputLbl%1").arg(s));
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width())
            << label->text().toStdString();
        EXPECT_TRUE(label->font().bold());
    }
    EXPECT_TRUE(slot(13).startsWith("-108")) << slot(13).toStdString();

    // Back near the origin the plain font returns.
    click("ResetGpsOriginBtn");
    sendAndTick(fix);
    EXPECT_EQ(slot(13), "0.000");
    EXPECT_EQ(m_window->findChild<QLabel*>("DataOutputLbl13")->font(),
              m_window->findChild<QLabel*>("DataOutputLbl12")->font());
}

TEST_F(MonitorDisplayTest, MessageCutAcrossTwoReadsIsShown) {
    load();
    ByteVector stream;
    padTo(stream, 75);
    live::EncodeGpsPosition(stream, 13.4050000, 52.5200000, 3.0);  // bytes 75..88
    live::EncodeAnalogue(stream, 35, 12.0);
    padTo(stream, 180);
    const ByteVector first(stream.begin(), stream.begin() + 80);
    const ByteVector second(stream.begin() + 80, stream.end());
    sendAndTick(first);
    EXPECT_EQ(slot(10), "0.0000000");  // the first read ends inside the position message
    sendAndTick(second);
    EXPECT_EQ(slot(10), "13.4049997");  // 13.405 as a 32-bit float
    EXPECT_EQ(slot(11), "52.5200005");
    EXPECT_EQ(slot(12), "3.000");
    EXPECT_EQ(analogue(8), "12.000");
}

TEST_F(MonitorDisplayTest, UnplugKeepsTheValuesAndReplugResumes) {
    load();
    ByteVector stream;
    live::EncodeAccelerations(stream, 0.75, 0.5);
    live::EncodeAnalogue(stream, 27, 3.3);
    padTo(stream, 80);
    sendAndTick(stream);
    ASSERT_EQ(slot(8), "0.750");

    m_pty->unplug();
    QElapsedTimer clock;
    clock.start();
    while (m_window->connected() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(m_window->connected());
    EXPECT_EQ(m_window->windowTitle(), "Ketra2 Live Monitor (No connection)");
    m_window->refreshTick();
    m_window->refreshTick();  // no toggling while the device is away
    EXPECT_EQ(m_window->windowTitle(), "Ketra2 Live Monitor (No connection)");
    EXPECT_EQ(slot(8), "0.750");
    EXPECT_EQ(analogue(0), "3.300");
    EXPECT_FALSE(m_window->port().tryReconnect());  // still away
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(m_window->findChild<QTimer*>("ReconnectTimer")->isActive());

    // Plugged in again: the once-a-second check reopens the same device.
    m_pty->plug();
    clock.restart();
    while (!m_window->connected() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(m_window->connected());
    EXPECT_GE(clock.elapsed(), 0);
    EXPECT_EQ(m_window->windowTitle(), "Ketra2 Live Monitor");
    stream.clear();
    live::EncodeAccelerations(stream, -0.125, 0.5);
    padTo(stream, 80);
    sendAndTick(stream);
    EXPECT_EQ(slot(8), "-0.125");
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(MonitorDisplayTest, PortThatCannotOpenShowsTheMessageAndUnloads) {
    QSerialPort holder(m_pty->path());  // another program has the port
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    const struct {
        int portNumber;
        const char* speed;
    } cases[] = {{1, "115200"}, {0, "115200"}, {2, "115200"}};
    for (const auto& c : cases) {
        m_messages.clear();
        live::SelectedPortNumber = c.portNumber;
        live::SelectedPortSpeed = QString::fromLatin1(c.speed);
        MonitorDisplay window(live::SerialPortMap({{m_pty->path(), QString()}}));
        EXPECT_FALSE(window.Load());
        ASSERT_EQ(m_messages.size(), 1U) << c.portNumber;
        EXPECT_EQ(m_messages[0],
                  "Ketra2LiveMonitor: The selected serial port seems to be locked by another "
                  "application, or is otherwise unavailable");
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.findChild<QTimer*>("Timer1")->isActive());
    }

    // The box keeps its text; what failed is named, with the device and the system's reason.
    const QString missing = m_dir.filePath(QStringLiteral("ttyUSB9"));
    const struct {
        QString device;
        QString error;
    } named[] = {
        {missing, missing + QStringLiteral(": No such file or directory")},
        {m_pty->path(), m_pty->path() + QStringLiteral(": ")},  // held: the system's words
        {QString(), QStringLiteral("no serial port was chosen")},
    };
    for (const auto& n : named) {
        MonitorDisplay window(live::SerialPortMap(QList<live::SerialDevice>{}));
        EXPECT_FALSE(window.LoadPort(n.device, QStringLiteral("115200")));
        EXPECT_TRUE(window.port().error().startsWith(n.error))
            << window.port().error().toStdString();
        EXPECT_GT(window.port().error().size(), n.error.size() - 1);
        EXPECT_FALSE(window.port().error().contains(QStringLiteral("locked")));
    }
}

TEST_F(MonitorDisplayTest, LayoutFramesAndRowsWhereTheTablesPutThem) {
    load();
    const struct {
        const char* title;
        QRect rect;  // pixels: twips / 15
    } frames[] = {
        {"Accelerometer Output", {8, 8, 241, 57}}, {"Analogue inputs", {8, 72, 481, 185}},
        {"GPS output", {8, 264, 249, 153}},        {"Digital inputs", {264, 264, 225, 153}},
        {"Filter Data", {8, 424, 153, 41}},        {"Screen Update", {168, 424, 321, 41}}};
    for (const auto& f : frames) {
        const QGroupBox* box = nullptr;
        for (const QGroupBox* candidate : m_window->findChildren<QGroupBox*>()) {
            if (candidate->title() == f.title) box = candidate;
        }
        ASSERT_NE(box, nullptr) << f.title;
        EXPECT_EQ(box->geometry(), f.rect) << f.title;
    }
    const auto* button = m_window->findChild<QPushButton*>("ResetGpsOriginBtn");
    EXPECT_EQ(button->geometry(), QRect(32, 64, 49, 28));

    // Every caption reads in full, right-aligned against its value, clear of the button.
    for (const QLabel* value : m_window->findChildren<QLabel*>()) {
        if (!value->font().bold()) continue;
        const auto* caption = m_window->findChild<QLabel*>(value->objectName() + "Caption");
        ASSERT_NE(caption, nullptr) << value->objectName().toStdString();
        EXPECT_EQ(caption->y(), value->y());
        EXPECT_EQ(value->height(), 17);  // 255 twips
        const int textWidth = caption->fontMetrics().horizontalAdvance(caption->text());
        EXPECT_LE(textWidth, caption->width()) << caption->text().toStdString();
        EXPECT_LT(caption->geometry().right(), value->x());
        const int textHeight = caption->fontMetrics().height();
        const QRect textRect(caption->geometry().right() - textWidth,
                             caption->y() + (caption->height() - textHeight) / 2, textWidth,
                             textHeight);
        if (caption->parentWidget() == button->parentWidget()) {
            EXPECT_FALSE(textRect.intersects(button->geometry())) << caption->text().toStdString();
        }
    }
    // The widest values fit their labels.
    for (const auto& [name, widest] : {std::pair{"DataOutputLbl10", "-214.7483648"},
                                       {"DataOutputLbl8", "-127.996"},
                                       {"DataOutputLbl23", "4000000.010"},
                                       {"DataAnal15", "65.535"}}) {
        const auto* label = m_window->findChild<QLabel*>(name);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(widest), label->width()) << name;
    }
}

}  // namespace
}  // namespace monitor
