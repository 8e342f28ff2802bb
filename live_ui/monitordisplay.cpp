// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/monitordisplay.h"

#include "live/port/helpfile.h"
#include "live/port/messagebox.h"
#include "live/port/portaccess.h"
#include "live/port/portselection.h"
#include "live_ui/valuepanel.h"
#include "qtsupport/bytes.h"
#include "qtsupport/twips.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

namespace monitor {

const QString MonitorDisplay::kCaption = QStringLiteral("Ketra2 Live Monitor");
const QString MonitorDisplay::kUpdatingCaption = QStringLiteral("Ketra2 Live Monitor (Updating)");
const QString MonitorDisplay::kNoConnectionCaption =
    QStringLiteral("Ketra2 Live Monitor (No connection)");

namespace {

using qtsupport::TwipsRect;
using qtsupport::TwipsToPixels;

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

constexpr Column kAccelerometerColumn{240, 120, 2550, 2610, 3555};
constexpr Column kGpsColumn{240, 120, 2400, 2445, 3720};
constexpr Column kDigitalColumn{240, 120, 1920, 1980, 3315};
constexpr Column kAnalogueLeft{360, 120, 2550, 2610, 3540};
constexpr Column kAnalogueRight{360, 3720, 6150, 6210, 7095};

// The rows of the slot frames, top to bottom. Captions and slots come from the quantity table.
using live::Quantity;
constexpr Quantity kAccelerometerRows[] = {Quantity::LongitudinalAcceleration,
                                           Quantity::LateralAcceleration};
constexpr Quantity kGpsRows[] = {
    Quantity::Longitude, Quantity::Latitude, Quantity::PositionalAccuracy, Quantity::PositionX,
    Quantity::PositionY, Quantity::Speed,    Quantity::SpeedAccuracy,      Quantity::TimePulse};
constexpr Quantity kDigitalRows[] = {Quantity::Frequency1, Quantity::Frequency2,
                                     Quantity::Frequency3, Quantity::Frequency4,
                                     Quantity::RpmInput,   Quantity::LapBeacon};

QString rowCaption(Quantity quantity) {
    return QString::fromStdString(live::QuantityLabel(quantity));
}

QFont sansSerif(bool bold) {
    // The system's sans-serif face at the unit's traditional 8.25 point.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(bold);
    return font;
}

// The values' bold face: "MS Sans Serif" where the system has it, else the system's sans-serif.
const QFont& valueFont() {
    static const QFont font = [] {
        QFont bold = sansSerif(true);
        bold.setFamily(ValueFontFamily(QFontDatabase::families(), bold.family()));
        return bold;
    }();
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

// Whether `text` fits `available` pixels in the plain value font without measuring it: a
// number that would fit even one character longer, at the widest advance of its characters.
bool surelyFits(const QString& text, int available) {
    static constexpr QStringView kNumberChars = u"0123456789-.";
    static const int widest = [] {
        const QFontMetrics metrics(valueFont());
        int most = 0;
        for (const QChar c : kNumberChars) most = std::max(most, metrics.horizontalAdvance(c));
        return most;
    }();
    for (const QChar c : text) {
        if (!kNumberChars.contains(c)) return false;
    }
    return (text.size() + 1) * widest <= available;
}

// The width QFontMetrics gives `text` in `font`, from the font's number glyphs where they serve:
// no text is shaped.
int advanceOf(const QString& text, const QFont& font) {
    qreal width = 0.0;
    if (NumberGlyphs::of(font)->width(text, width)) return qRound(width);
    return QFontMetrics(font).horizontalAdvance(text);
}

// Writes a value into its label. A number wider than the label (Position X and Y far from the
// origin before "Reset Origin": "-10886000.123" in a column sized for "-214.7483648") is drawn
// horizontally condensed until it fits, never cut off; a number that fits uses the plain font.
void showValue(ValueLabel* label, const QString& text) {
    if (label->text() == text) return;  // and so is its font
    constexpr int kStretchStep = 5;     // percent
    constexpr int kLeastStretch = 60;   // narrower than this is no longer readable
    QFont font = valueFont();
    const int available = label->contentsRect().width();
    if (!surelyFits(text, available)) {
        for (int stretch = 100 - kStretchStep;
             stretch >= kLeastStretch && advanceOf(text, font) > available;
             stretch -= kStretchStep) {
            font.setStretch(stretch);
        }
    }
    label->setValue(text, font);
}

CaptionedFrame* frame(QWidget* parent, const char* caption, QRect twipsRect) {
    auto* box = new CaptionedFrame(QString::fromLatin1(caption), parent);
    box->setGeometry(twipsRect);
    return box;
}

// Adds one row; returns its value label.
ValueLabel* addRow(CaptionedFrame* box, const Column& column, int rowIndex, const QString& caption,
                   const QString& valueName) {
    const int top = column.top + rowIndex * kRowPitch;
    auto* captionLabel = new QLabel(caption, box);
    captionLabel->setObjectName(valueName + QStringLiteral("Caption"));
    captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    captionLabel->setGeometry(
        TwipsRect(column.captionLeft, top, column.captionRight - column.captionLeft, kRowHeight));
    auto* value = new ValueLabel(
        QStringLiteral("n/a"),
        TwipsRect(column.valueLeft, top, column.valueRight - column.valueLeft, kRowHeight), box);
    value->setObjectName(valueName);
    value->setFont(valueFont());
    return value;
}

}  // namespace

QString ValueFontFamily(const QStringList& installed, const QString& systemFamily) {
    const QString preferred = QString::fromLatin1(kValueFontFamily);
    return installed.contains(preferred, Qt::CaseInsensitive) ? preferred : systemFamily;
}

MonitorDisplay::MonitorDisplay(live::SerialPortMap ports, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_ports(std::move(ports)) {
    setObjectName(QStringLiteral("MonitorDisplay"));
    buildWindow();

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    connect(m_timer, &QTimer::timeout, this, &MonitorDisplay::refreshTick);

    m_port = new PortSource(*m_timer, this);
    m_source = m_port;
    connect(m_port, &PortSource::lost, this, &MonitorDisplay::onLineLost);
    connect(m_port, &PortSource::reconnected, this, [this] { setWindowTitle(kCaption); });

    live::InstallHelpKey(this);
}

MonitorDisplay::~MonitorDisplay() = default;

void MonitorDisplay::buildWindow() {
    setWindowTitle(kCaption);
    setFont(sansSerif(false));
    setFixedSize(TwipsToPixels(7410), TwipsToPixels(7080));

    auto* accelerometer = frame(this, "Accelerometer Output", TwipsRect(120, 120, 3615, 855));
    auto* analogue = frame(this, "Analogue inputs", TwipsRect(120, 1080, 7215, 2775));
    auto* gps = frame(this, "GPS output", TwipsRect(120, 3960, 3735, 2295));
    auto* digital = frame(this, "Digital inputs", TwipsRect(3960, 3960, 3375, 2295));
    auto* filter = frame(this, "Filter Data", TwipsRect(120, 6360, 2295, 615));
    auto* update = frame(this, "Screen Update", TwipsRect(2520, 6360, 4815, 615));

    const auto addSlotRows = [this](CaptionedFrame* box, const Column& column, const auto& rows) {
        int rowIndex = 0;
        for (const Quantity quantity : rows) {
            const int slot = SlotOf(quantity);
            m_dataOutputLbl[static_cast<std::size_t>(slot)] =
                addRow(box, column, rowIndex++, rowCaption(quantity),
                       QStringLiteral("DataOutputLbl%1").arg(slot));
        }
    };
    addSlotRows(accelerometer, kAccelerometerColumn, kAccelerometerRows);
    addSlotRows(gps, kGpsColumn, kGpsRows);
    addSlotRows(digital, kDigitalColumn, kDigitalRows);
    for (int k = 0; k < kAnalogueCount; ++k) {
        const Column& column = k < 8 ? kAnalogueLeft : kAnalogueRight;
        m_dataAnal[static_cast<std::size_t>(k)] =
            addRow(analogue, column, k % 8,
                   rowCaption(static_cast<Quantity>(static_cast<int>(Quantity::Channel1) + k)),
                   QStringLiteral("DataAnal%1").arg(k));
    }

    m_resetGpsOriginBtn = new WrappingButton(QStringLiteral("Reset Origin"), gps);
    m_resetGpsOriginBtn->setObjectName(QStringLiteral("ResetGpsOriginBtn"));
    // 430 twips in the form are 28.67 pixels; the button keeps the 28 it has always had.
    m_resetGpsOriginBtn->setGeometry(TwipsRect(480, 960, 735, 420));
    m_resetGpsOriginBtn->setAutoDefault(false);
    connect(m_resetGpsOriginBtn, &QPushButton::clicked, this,
            &MonitorDisplay::ResetGpsOriginBtn_Click);

    const char* const filterTexts[] = {"On", "Off"};
    const QRect filterPlaces[] = {TwipsRect(240, 240, 840, 300), TwipsRect(1200, 240, 840, 300)};
    for (std::size_t i = 0; i < m_filterOption.size(); ++i) {
        m_filterOption[i] = new QRadioButton(QString::fromLatin1(filterTexts[i]), filter);
        m_filterOption[i]->setObjectName(QStringLiteral("FilterOption%1").arg(i));
        m_filterOption[i]->setGeometry(filterPlaces[i]);
    }
    m_filterOption[1]->setChecked(true);  // "Off" at start

    const char* const updateTexts[] = {"Fast (50Hz)", "Medium (20Hz)", "Slow (5Hz)"};
    const QRect updatePlaces[] = {TwipsRect(240, 240, 1500, 300), TwipsRect(1800, 240, 1620, 300),
                                  TwipsRect(3480, 240, 1260, 300)};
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
    const std::optional<live::SerialDevice> device = m_ports.device(live::SelectedPortNumber);
    return LoadPort(device ? device->path : QString(), live::SelectedPortSpeed);
}

bool MonitorDisplay::LoadPort(const QString& devicePath, const QString& speedText) {
    show();

    bool speedOk = false;
    const int speed = speedText.toInt(&speedOk);
    if (!speedOk || !m_port->open(devicePath, speed)) {
        // The box's text stays as it always was; its details name the device and the reason.
        QStringList details(speedOk ? m_port->error()
                                    : QStringLiteral("%1: the speed \"%2\" is no number of bit/s")
                                          .arg(devicePath, speedText));
        const QString access = live::PortAccessDetails({devicePath});
        if (!access.isEmpty()) details << access;
        live::ShowMessage(this, QString::fromLatin1(live::kPortUnavailableMessage),
                          details.join(QStringLiteral("\n\n")));
        close();
        return false;
    }
    m_running = true;

    m_screenUpdateOption[1]->setChecked(true);
    ScreenUpdateOption_Click(1);
    m_timer->start();
    m_port->settle();
    return true;
}

void MonitorDisplay::Replay(std::unique_ptr<ReplaySource> source) {
    show();
    m_replay = std::move(source);
    m_source = m_replay.get();
    m_running = true;
    m_screenUpdateOption[1]->setChecked(true);
    ScreenUpdateOption_Click(1);
    m_replay->start();
    m_timer->start();
}

void MonitorDisplay::addStatusLine(QWidget* line, int height) {
    const int top = TwipsToPixels(7080);
    line->setParent(this);
    line->setGeometry(0, top, width(), height);
    setFixedSize(width(), top + height);
    line->show();
}

void MonitorDisplay::ScreenUpdateOption_Click(int index) {
    static constexpr int kIntervalsMs[] = {20, 50, 200};
    if (index < 0 || index > 2) return;
    m_timer->setInterval(kIntervalsMs[index]);
}

bool MonitorDisplay::filterOn() const {
    return m_filterOption[0]->isChecked();
}

bool MonitorDisplay::connected() const {
    return m_running && (m_source != m_port || m_port->connected());
}

qint64 MonitorDisplay::bytesWaiting() const {
    return connected() ? m_source->bytesAvailable() : 0;
}

void MonitorDisplay::refreshTick() {
    if (!connected()) {
        setWindowTitle(kNoConnectionCaption);
        return;
    }
    setWindowTitle(windowTitle() == kCaption ? kUpdatingCaption : kCaption);
    if (m_source->bytesAvailable() < kTickThreshold) {  // the bytes wait for a later tick
        if (!m_sourceEnded && m_source->exhausted()) endOfSource();
    } else {
        absorbAndShow(m_source->readAll());
    }
    m_source->settle();
}

void MonitorDisplay::absorbAndShow(const QByteArray& bytes) {
    const TickChange change = m_model.absorb(qtsupport::AsByteSpan(bytes), filterOn());
    showModel(change);
    emit bytesRead(bytes);
    emit valuesChanged(change);
}

void MonitorDisplay::endOfSource() {
    // The last bytes of a replay, fewer than a tick waits for, are shown as a lost line's are.
    const QByteArray rest = m_source->readAll();
    if (!rest.isEmpty()) absorbAndShow(rest);
    m_sourceEnded = true;
    emit replayEnded();
}

void MonitorDisplay::showModel(const TickChange& change) {
    const MonitorState& state = m_model.state();
    for (int k = 0; k < kAnalogueCount; ++k) {
        if (!change.analogueReceived[static_cast<std::size_t>(k)]) continue;
        m_dataAnal[static_cast<std::size_t>(k)]->setValue(
            QString::fromStdString(AnalogueText(state, k)), valueFont());
    }
    for (int s = kFirstShownSlot; s <= kLastShownSlot; ++s) {
        showValue(m_dataOutputLbl[static_cast<std::size_t>(s)],
                  QString::fromStdString(SlotText(state, s)));
    }
}

void MonitorDisplay::ResetGpsOriginBtn_Click() {
    m_model.resetOrigin();
}

void MonitorDisplay::onLineLost(const QByteArray& rest) {
    // Whatever arrived before the loss is still shown.
    if (!rest.isEmpty()) absorbAndShow(rest);
    m_model.restartStream();
    setWindowTitle(kNoConnectionCaption);
    emit lineBroken();
}

void MonitorDisplay::closeEvent(QCloseEvent* event) {
    if (m_running && m_source == m_port && m_port->connected()) {
        // What arrived since the last tick still reaches a recording.
        const QByteArray rest = m_port->takeRest();
        if (!rest.isEmpty()) absorbAndShow(rest);
    }
    m_port->close();
    m_running = false;
    m_timer->setInterval(0);
    m_timer->stop();
    QWidget::closeEvent(event);
}

}  // namespace monitor
