#include "live_ui/monitordisplay.h"

#include "live/port/helpfile.h"
#include "live/port/messagebox.h"
#include "live/port/portaccess.h"
#include "live/port/portselection.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>

namespace monitor {

const QString MonitorDisplay::kCaption = QStringLiteral("Ketra2 Live Monitor");
const QString MonitorDisplay::kUpdatingCaption = QStringLiteral("Ketra2 Live Monitor (Updating)");
const QString MonitorDisplay::kNoConnectionCaption =
    QStringLiteral("Ketra2 Live Monitor (No connection)");

namespace {

constexpr int px(int twips) {
    return twips / MonitorDisplay::kTwipsPerPixel;
}
QRect rectTwips(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

constexpr int kRowHeight = 255;  // twips
constexpr int kRowPitch = 240;

// One column of rows in a frame: right-aligned captions from captionLeft to captionRight, the
// bold value labels from valueLeft to valueRight (twips, relative to the frame).
struct Column {
    int top;
    int captionLeft;
    int captionRight;
    int valueLeft;
    int valueRight;
};

struct Row {
    const char* caption;
    int index;  // DataOutputLbl slot, or DataAnal index in the analogue frame
};

constexpr Column kAccelerometerColumn{240, 120, 2550, 2610, 3555};
constexpr Column kGpsColumn{240, 120, 2400, 2445, 3720};
constexpr Column kDigitalColumn{240, 120, 1920, 1980, 3315};
constexpr Column kAnalogueLeft{360, 120, 2550, 2610, 3540};
constexpr Column kAnalogueRight{360, 3720, 6150, 6210, 7095};

constexpr Row kAccelerometerRows[] = {{"Longitudinal Acceleration [g]", 9},
                                      {"Lateral Acceleration [g]", 8}};
constexpr Row kGpsRows[] = {{"Longitude [degrees]", 10},     {"Latitude [degrees]", 11},
                            {"Positional Accuracy [m]", 12}, {"Position X [m]", 13},
                            {"Position Y [m]", 14},          {"Speed [m/s]", 15},
                            {"Speed Accuracy [m/s]", 16},    {"Time Pulse [-]", 17}};
constexpr Row kDigitalRows[] = {{"Frequency 1 [Hz]", 22}, {"Frequency 2 [Hz]", 19},
                                {"Frequency 3 [Hz]", 20}, {"Frequency 4 [Hz]", 21},
                                {"RPM Input [Hz]", 23},   {"Lap Beacon [-]", 18}};

QFont sansSerif(bool bold) {
    // The system's sans-serif face at the unit's traditional 8.25 point.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(bold);
    return font;
}

// A command button whose caption wraps onto a second line when it does not fit, as "Reset
// Origin" must on its 49-pixel-wide button.
class WrappingButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(area.adjusted(-2, -2, 2, 2), Qt::AlignCenter | Qt::TextWordWrap, caption);
    }
};

// A frame whose caption stands on its top border line, so that the rows start just below it
// whatever the widget style does with group box titles.
class CaptionedFrame : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        const int lineY = metrics.height() / 2;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, lineY + 0.5, -0.5, -0.5), 2.0, 2.0);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QRect captionRect(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        painter.fillRect(captionRect, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(captionRect, Qt::AlignCenter, title());
    }
};

// Writes a value into its label. A number wider than the label (Position X and Y far from the
// origin before "Reset Origin": "-10886000.123" in a column sized for "-214.7483648") is drawn
// horizontally condensed until it fits, never cut off; a number that fits uses the plain font.
void showValue(QLabel* label, const QString& text) {
    constexpr int kStretchStep = 5;    // percent
    constexpr int kLeastStretch = 60;  // narrower than this is no longer readable
    QFont font = sansSerif(true);
    const int available = label->contentsRect().width();
    for (int stretch = 100 - kStretchStep;
         stretch >= kLeastStretch && QFontMetrics(font).horizontalAdvance(text) > available;
         stretch -= kStretchStep) {
        font.setStretch(stretch);
    }
    if (label->font() != font) label->setFont(font);
    label->setText(text);
}

QGroupBox* frame(QWidget* parent, const char* caption, QRect twipsRect) {
    auto* box = new CaptionedFrame(QString::fromLatin1(caption), parent);
    box->setGeometry(twipsRect);
    return box;
}

// Adds one row; returns its value label.
QLabel* addRow(QGroupBox* box, const Column& column, int rowIndex, const QString& caption,
               const QString& valueName) {
    const int top = column.top + rowIndex * kRowPitch;
    auto* captionLabel = new QLabel(caption, box);
    captionLabel->setObjectName(valueName + QStringLiteral("Caption"));
    captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    captionLabel->setGeometry(
        rectTwips(column.captionLeft, top, column.captionRight - column.captionLeft, kRowHeight));
    auto* value = new QLabel(QStringLiteral("n/a"), box);
    value->setObjectName(valueName);
    value->setFont(sansSerif(true));
    value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    value->setGeometry(
        rectTwips(column.valueLeft, top, column.valueRight - column.valueLeft, kRowHeight));
    return value;
}

}  // namespace

MonitorDisplay::MonitorDisplay(live::SerialPortMap ports, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_ports(std::move(ports)) {
    setObjectName(QStringLiteral("MonitorDisplay"));
    buildWindow();

    m_port = new QSerialPort(this);
    m_port->setObjectName(QStringLiteral("MSComm1"));
    // Queued: the port reports a lost device from inside its own read handler.
    connect(m_port, &QSerialPort::errorOccurred, this, &MonitorDisplay::onPortError,
            Qt::QueuedConnection);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    connect(m_timer, &QTimer::timeout, this, &MonitorDisplay::refreshTick);

    m_reconnect = new QTimer(this);
    m_reconnect->setObjectName(QStringLiteral("ReconnectTimer"));
    m_reconnect->setInterval(kReconnectIntervalMs);
    connect(m_reconnect, &QTimer::timeout, this, &MonitorDisplay::tryReconnect);

    live::InstallHelpKey(this);
}

MonitorDisplay::~MonitorDisplay() = default;

void MonitorDisplay::buildWindow() {
    setWindowTitle(kCaption);
    setFont(sansSerif(false));
    setFixedSize(px(7410), px(7080));

    auto* accelerometer = frame(this, "Accelerometer Output", rectTwips(120, 120, 3615, 855));
    auto* analogue = frame(this, "Analogue inputs", rectTwips(120, 1080, 7215, 2775));
    auto* gps = frame(this, "GPS output", rectTwips(120, 3960, 3735, 2295));
    auto* digital = frame(this, "Digital inputs", rectTwips(3960, 3960, 3375, 2295));
    auto* filter = frame(this, "Filter Data", rectTwips(120, 6360, 2295, 615));
    auto* update = frame(this, "Screen Update", rectTwips(2520, 6360, 4815, 615));

    const auto addSlotRows = [this](QGroupBox* box, const Column& column, const auto& rows) {
        int rowIndex = 0;
        for (const Row& row : rows) {
            m_dataOutputLbl[static_cast<std::size_t>(row.index)] =
                addRow(box, column, rowIndex++, QString::fromLatin1(row.caption),
                       QStringLiteral("DataOutputLbl%1").arg(row.index));
        }
    };
    addSlotRows(accelerometer, kAccelerometerColumn, kAccelerometerRows);
    addSlotRows(gps, kGpsColumn, kGpsRows);
    addSlotRows(digital, kDigitalColumn, kDigitalRows);
    for (int k = 0; k < kAnalogueCount; ++k) {
        const Column& column = k < 8 ? kAnalogueLeft : kAnalogueRight;
        m_dataAnal[static_cast<std::size_t>(k)] =
            addRow(analogue, column, k % 8, QStringLiteral("Channel %1 [V]").arg(k + 1),
                   QStringLiteral("DataAnal%1").arg(k));
    }

    m_resetGpsOriginBtn = new WrappingButton(QStringLiteral("Reset Origin"), gps);
    m_resetGpsOriginBtn->setObjectName(QStringLiteral("ResetGpsOriginBtn"));
    m_resetGpsOriginBtn->setGeometry(rectTwips(480, 960, 735, 430));
    m_resetGpsOriginBtn->setAutoDefault(false);
    connect(m_resetGpsOriginBtn, &QPushButton::clicked, this,
            &MonitorDisplay::ResetGpsOriginBtn_Click);

    const char* const filterTexts[] = {"On", "Off"};
    const QRect filterPlaces[] = {rectTwips(240, 240, 840, 300), rectTwips(1200, 240, 840, 300)};
    for (std::size_t i = 0; i < m_filterOption.size(); ++i) {
        m_filterOption[i] = new QRadioButton(QString::fromLatin1(filterTexts[i]), filter);
        m_filterOption[i]->setObjectName(QStringLiteral("FilterOption%1").arg(i));
        m_filterOption[i]->setGeometry(filterPlaces[i]);
    }
    m_filterOption[1]->setChecked(true);  // "Off" at start

    const char* const updateTexts[] = {"Fast (50Hz)", "Medium (20Hz)", "Slow (5Hz)"};
    const QRect updatePlaces[] = {rectTwips(240, 240, 1500, 300), rectTwips(1800, 240, 1620, 300),
                                  rectTwips(3480, 240, 1260, 300)};
    for (std::size_t i = 0; i < m_screenUpdateOption.size(); ++i) {
        m_screenUpdateOption[i] = new QRadioButton(QString::fromLatin1(updateTexts[i]), update);
        m_screenUpdateOption[i]->setObjectName(QStringLiteral("ScreenUpdateOption%1").arg(i));
        m_screenUpdateOption[i]->setGeometry(updatePlaces[i]);
        const int index = static_cast<int>(i);
        connect(m_screenUpdateOption[i], &QRadioButton::clicked, this,
                [this, index] { ScreenUpdateOption_Click(index); });
    }
    m_screenUpdateOption[1]->setChecked(true);
}

bool MonitorDisplay::Load() {
    show();

    bool opened = false;
    if (const std::optional<live::SerialDevice> device = m_ports.device(live::SelectedPortNumber)) {
        m_devicePath = device->path;
        bool speedOk = false;
        const int speed = live::SelectedPortSpeed.toInt(&speedOk);
        m_port->setPortName(m_devicePath);
        // Settings "<speed>,N,8,1"; raw bytes in.
        if (speedOk && speed > 0 && m_port->setBaudRate(speed)) {
            m_port->setParity(QSerialPort::NoParity);
            m_port->setDataBits(QSerialPort::Data8);
            m_port->setStopBits(QSerialPort::OneStop);
            m_port->setFlowControl(QSerialPort::NoFlowControl);
            opened = m_port->open(QIODevice::ReadOnly);
        }
    }
    if (!opened) {
        live::ShowMessage(this, QString::fromLatin1(live::kPortUnavailableMessage),
                          live::PortAccessDetails({m_devicePath}));
        close();
        return false;
    }
    m_connected = true;

    m_screenUpdateOption[1]->setChecked(true);
    ScreenUpdateOption_Click(1);
    m_timer->start();
    return true;
}

void MonitorDisplay::ScreenUpdateOption_Click(int index) {
    static constexpr int kIntervalsMs[] = {20, 50, 200};
    if (index < 0 || index > 2) return;
    m_timer->setInterval(kIntervalsMs[index]);
}

bool MonitorDisplay::filterOn() const {
    return m_filterOption[0]->isChecked();
}

void MonitorDisplay::refreshTick() {
    if (!m_connected) {
        setWindowTitle(kNoConnectionCaption);
        return;
    }
    setWindowTitle(windowTitle() == kCaption ? kUpdatingCaption : kCaption);
    if (m_port->bytesAvailable() < kTickThreshold) return;  // the bytes wait for a later tick
    absorbAndShow(m_port->readAll());
}

void MonitorDisplay::absorbAndShow(const QByteArray& bytes) {
    const bool smoothing = filterOn();
    const live::ByteSpan span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size()));
    m_model.absorb(span, smoothing, [&](int label, double volts) {
        QLabel* target = m_dataAnal[static_cast<std::size_t>(label)];
        const QByteArray shown = target->text().toUtf8();
        target->setText(QString::fromStdString(AnalogueUpdate(
            std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())), volts,
            smoothing)));
    });
    const SlotValues& values = m_model.values();
    for (int s = kFirstShownSlot; s <= kLastShownSlot; ++s) {
        showValue(m_dataOutputLbl[static_cast<std::size_t>(s)],
                  QString::fromStdString(FormatSlot(s, values[static_cast<std::size_t>(s)])));
    }
}

void MonitorDisplay::ResetGpsOriginBtn_Click() {
    m_model.resetOrigin();
}

void MonitorDisplay::onPortError(QSerialPort::SerialPortError error) {
    // A pulled USB adapter reports ResourceError; a hung-up line reads nothing and reports
    // ReadError. Either way the device is gone until it opens again.
    // Reports queued before a reconnection are stale: the reopened port has no error.
    if (error != m_port->error()) return;
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) deviceLost();
}

void MonitorDisplay::deviceLost() {
    if (!m_connected) return;
    // Whatever arrived before the loss is still shown.
    const QByteArray rest = m_port->readAll();
    if (!rest.isEmpty()) absorbAndShow(rest);
    m_port->close();
    m_connected = false;
    m_model.restartStream();
    setWindowTitle(kNoConnectionCaption);
    m_reconnect->start();
}

bool MonitorDisplay::tryReconnect() {
    if (m_connected) return true;
    if (!m_port->open(QIODevice::ReadOnly)) return false;
    m_port->clearError();
    m_connected = true;
    m_reconnect->stop();
    setWindowTitle(kCaption);
    return true;
}

void MonitorDisplay::closeEvent(QCloseEvent* event) {
    if (m_port->isOpen()) m_port->close();
    m_connected = false;
    m_timer->setInterval(0);
    m_timer->stop();
    m_reconnect->stop();
    QWidget::closeEvent(event);
}

}  // namespace monitor
