// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysisviews/panels.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "analysisviews/histogramview.h"
#include "analysisviews/xyplotview.h"

namespace analysisviews {

namespace {

// Item data of a stretch: -1 the session, -2 the range shown, n >= 0 lap n; plus kOtherItem
// for the session beside.
constexpr int kSessionItem = -1;
constexpr int kShownItem = -2;
// Far above the lap numbers in use, so the two halves of the encoding stay apart: lap 3 of the
// other session is 16777219, and that whole session is 16777215.
constexpr int kOtherItem = 1 << 24;

// Packs a stretch into the integer kept as item data; StretchOf unpacks it, so the two must change
// together.
int ItemOf(const Stretch& s) {
    const int other = s.other ? kOtherItem : 0;
    switch (s.kind) {
        case Stretch::Kind::Session:
            return other + kSessionItem;
        case Stretch::Kind::Shown:
            return other + kShownItem;
        case Stretch::Kind::Lap:
            break;
    }
    return other + s.lap;
}

// Refills the list and restores the former choice by its text. If that text is gone, the first
// item stays current, as Qt selects it when an empty list gets items. The index changes on the
// way, so callers raise m_updating first.
void FillIds(QComboBox& combo, const QStringList& ids, bool none) {
    const QString current = combo.currentText();
    combo.clear();
    // Kept first, because XyPanel::choice and setChoice take index 0 to mean no colour channel.
    if (none) combo.addItem(QObject::tr("(none)"));
    combo.addItems(ids);
    const int index = combo.findText(current);
    if (index >= 0) combo.setCurrentIndex(index);
}

// A text that isn't in the list leaves the current choice as it was.
void Select(QComboBox& combo, const QString& text) {
    const int index = combo.findText(text);
    if (index >= 0) combo.setCurrentIndex(index);
}

// Created without a parent; the panel that adds it to its layout becomes the owner.
QComboBox* ChannelCombo(const char* name) {
    auto* combo = new QComboBox;
    combo->setObjectName(QString::fromLatin1(name));
    // Narrow when the window is: the docks beside the tabs keep their room.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

}  // namespace

QString StretchName(const Stretch& s) {
    switch (s.kind) {
        case Stretch::Kind::Session:
            return QObject::tr("Whole session");
        case Stretch::Kind::Shown:
            return QObject::tr("Range shown on the plots");
        case Stretch::Kind::Lap:
            break;
    }
    // The name doesn't tell which session the lap belongs to; fillSecond puts the other session's
    // name in front.
    return s.lap == 0 ? QObject::tr("Out lap") : QObject::tr("Lap %1").arg(s.lap);
}

// For two laps the list reads whole session, out lap, lap 1, lap 2, range shown. The out lap is
// there even with `laps` at 0.
void FillStretches(QComboBox& combo, int laps) {
    // Read before clear() drops the items. If the lap no longer exists, the list falls back to its
    // first item, the whole session.
    const Stretch current = StretchOf(combo);
    combo.clear();
    std::vector<Stretch> all{{Stretch::Kind::Session, 0}};
    for (int lap = 0; lap <= laps; ++lap) all.push_back({Stretch::Kind::Lap, lap});
    all.push_back({Stretch::Kind::Shown, 0});
    for (const Stretch& s : all) combo.addItem(StretchName(s), ItemOf(s));
    SelectStretch(combo, current);
}

// An empty list or an item without data yields the whole session, the default Stretch. For the
// histogram's second list, callers must therefore check the index before trusting the result.
Stretch StretchOf(const QComboBox& combo, int index) {
    if (index < 0) index = combo.currentIndex();
    const QVariant data = combo.itemData(index);
    if (!data.isValid()) return {};
    int item = data.toInt();
    // Half the offset is the limit because the other session's negative codes fall just below
    // kOtherItem: 16777215 is still above 8388608, and taking off 16777216 leaves -1, the whole
    // session.
    const bool other = item >= kOtherItem / 2;
    if (other) item -= kOtherItem;
    if (item == kSessionItem) return {Stretch::Kind::Session, 0, other};
    if (item == kShownItem) return {Stretch::Kind::Shown, 0, other};
    return {Stretch::Kind::Lap, item, other};
}

// Searches by item data, not by label, so translated or prefixed names don't matter. A stretch
// that isn't listed leaves the choice alone.
void SelectStretch(QComboBox& combo, const Stretch& stretch) {
    const int index = combo.findData(ItemOf(stretch));
    if (index >= 0) combo.setCurrentIndex(index);
}

// ---- XY ----

XyPanel::XyPanel(QWidget* parent)
    : QWidget(parent),
      m_x(ChannelCombo("XChannel")),
      m_y(ChannelCombo("YChannel")),
      m_colour(ChannelCombo("ColourChannel")),
      m_stretch(new QComboBox),
      m_ggButton(new QPushButton(tr("G-G Diagram"))),
      m_view(new XyPlotView) {
    setObjectName(QStringLiteral("XyPanel"));
    m_stretch->setObjectName(QStringLiteral("XyStretch"));
    m_stretch->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_stretch->setMinimumContentsLength(8);
    m_ggButton->setObjectName(QStringLiteral("GgButton"));
    m_ggButton->setToolTip(
        tr("Lateral against longitudinal acceleration, coloured by speed, with 1 g and 2 g "
           "circles"));
    // Gives the list its items before the signals are connected, so nothing is reported from here.
    FillStretches(*m_stretch, 0);
    // Two rows, so that the tab stays narrow enough for the docks beside it.
    auto* controls = new QGridLayout;
    controls->addWidget(new QLabel(tr("X:")), 0, 0);
    controls->addWidget(m_x, 0, 1);
    controls->addWidget(new QLabel(tr("Y:")), 0, 2);
    controls->addWidget(m_y, 0, 3);
    controls->addWidget(new QLabel(tr("Colour:")), 1, 0);
    controls->addWidget(m_colour, 1, 1);
    controls->addWidget(m_stretch, 1, 2, 1, 2);
    controls->addWidget(m_ggButton, 0, 4, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_view, 1);
    // Changes made by the user are passed on one by one. The setters raise m_updating while they
    // touch several lists and emit a single signal at the end; without it, listeners would see
    // half-changed choices.
    for (QComboBox* combo : {m_x, m_y, m_colour, m_stretch}) {
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_updating) emit choiceChanged();
        });
    }
    // m_gg is read at the click, so setGgChoice may come at any time before it. Its stretch is
    // applied along with the channels.
    connect(m_ggButton, &QPushButton::clicked, this, [this] { setChoice(m_gg); });
}

void XyPanel::setChannels(const QStringList& ids, const XyChoice& defaults) {
    m_updating = true;
    // Must be read before FillIds, which adds items. A call with no ids leaves this list empty, so
    // the next call counts as the first again.
    const bool first = m_x->count() == 0;
    FillIds(*m_x, ids, false);
    FillIds(*m_y, ids, false);
    FillIds(*m_colour, ids, true);
    // Defaults apply only to the first filling; later ones keep what FillIds restored.
    if (first) {
        Select(*m_x, defaults.x);
        Select(*m_y, defaults.y);
        Select(*m_colour, defaults.colour);
    }
    m_updating = false;
    // Emitted even if the choice came out the same, since the data behind the channels may differ.
    emit choiceChanged();
}

void XyPanel::setLaps(int laps) {
    // Rebuilding the list moves its index more than once; the flag holds those signals back.
    m_updating = true;
    FillStretches(*m_stretch, laps);
    m_updating = false;
    emit choiceChanged();
}

// Channels or stretches that aren't listed keep their present setting, so the result can be a mix;
// choice() tells what was really taken.
void XyPanel::setChoice(const XyChoice& choice) {
    m_updating = true;
    Select(*m_x, choice.x);
    Select(*m_y, choice.y);
    // The entry for no colour has a text of its own, so an empty name can't be found by text and
    // is set by index.
    if (choice.colour.isEmpty()) {
        m_colour->setCurrentIndex(0);
    } else {
        Select(*m_colour, choice.colour);
    }
    SelectStretch(*m_stretch, choice.stretch);
    m_updating = false;
    emit choiceChanged();
}

XyChoice XyPanel::choice() const {
    XyChoice c;
    c.x = m_x->currentText();
    c.y = m_y->currentText();
    // Index 0 is "(none)" and -1 an empty list; both give an empty name.
    c.colour = m_colour->currentIndex() > 0 ? m_colour->currentText() : QString();
    c.stretch = StretchOf(*m_stretch);
    return c;
}

// ---- histogram ----

HistogramPanel::HistogramPanel(QWidget* parent)
    : QWidget(parent),
      m_channel(ChannelCombo("HistogramChannel")),
      m_width(new QDoubleSpinBox),
      m_first(new QComboBox),
      m_second(new QComboBox),
      m_otherButton(new QPushButton(tr("Other Session..."))),
      m_view(new HistogramView) {
    setObjectName(QStringLiteral("HistogramPanel"));
    m_width->setObjectName(QStringLiteral("BinWidth"));
    m_width->setRange(0.0, 1e6);
    m_width->setDecimals(4);
    m_width->setSpecialValueText(tr("Auto"));  // 0: about 40 bins of a round width
    // Reports a typed width once it is complete, not after each digit, so listeners don't compute
    // bins for 0.0 on the way to 0.05.
    m_width->setKeyboardTracking(false);
    m_first->setObjectName(QStringLiteral("FirstStretch"));
    m_first->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_first->setMinimumContentsLength(8);
    m_second->setObjectName(QStringLiteral("SecondStretch"));
    m_second->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_second->setMinimumContentsLength(8);
    FillStretches(*m_first, 0);
    // Fills the second list too, through fillSecond. The signal it emits reaches nobody, as no one
    // can connect before the constructor ends.
    setLaps(0);
    auto* controls = new QGridLayout;
    controls->addWidget(new QLabel(tr("Channel:")), 0, 0);
    controls->addWidget(m_channel, 0, 1);
    controls->addWidget(new QLabel(tr("Bin width:")), 0, 2);
    controls->addWidget(m_width, 0, 3);
    controls->addWidget(m_first, 1, 1);
    controls->addWidget(new QLabel(tr("beside")), 1, 2);
    controls->addWidget(m_second, 1, 3);
    m_otherButton->setObjectName(QStringLiteral("OtherSession"));
    m_otherButton->setToolTip(tr("Open a session to draw its histograms beside these"));
    controls->addWidget(m_otherButton, 1, 4);
    connect(m_otherButton, &QPushButton::clicked, this, &HistogramPanel::otherSessionRequested);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_view, 1);
    for (QComboBox* combo : {m_channel, m_first, m_second}) {
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_updating) emit choiceChanged();
        });
    }
    // Behind the same flag as the lists, because setChoice also sets this value from code.
    connect(m_width, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!m_updating) emit choiceChanged();
    });
}

void HistogramPanel::setChannels(const QStringList& ids, const QString& defaultChannel) {
    m_updating = true;
    const bool first = m_channel->count() == 0;
    FillIds(*m_channel, ids, false);
    // As in XyPanel, the default counts only for a list that had no items before.
    if (first) Select(*m_channel, defaultChannel);
    m_updating = false;
    emit choiceChanged();
}

void HistogramPanel::setLaps(int laps) {
    m_updating = true;
    FillStretches(*m_first, laps);
    // Stored before fillSecond, which builds its entries from it.
    m_laps = laps;
    fillSecond();
    m_updating = false;
    emit choiceChanged();
}

// An empty name takes the other session's entries away. On a change from one session to another, a
// chosen lap stays chosen if the new one has that number, as the item data holds no session name.
void HistogramPanel::setOtherSession(const QString& name, int laps) {
    m_updating = true;
    m_otherName = name;
    m_otherLaps = laps;
    fillSecond();
    m_updating = false;
    emit choiceChanged();
}

// Callers raise m_updating first, since the rebuilding moves the index.
void HistogramPanel::fillSecond() {
    // Nothing, then the stretches of the first list, then those of the session beside.
    const bool none = m_second->currentIndex() <= 0;
    // Read together with `none` before the list is cleared. StretchOf alone can't tell "(nothing)"
    // from the whole session, as the first has no item data.
    const Stretch current = StretchOf(*m_second);
    m_second->clear();
    m_second->addItem(tr("(nothing)"));
    // FillStretches clears the list it fills, so it works on a temporary one whose items are
    // copied behind "(nothing)".
    QComboBox all;
    FillStretches(all, m_laps);
    for (int i = 0; i < all.count(); ++i) m_second->addItem(all.itemText(i), all.itemData(i));
    if (!m_otherName.isEmpty()) {
        // No range shown for this session: the plots show only the one on screen.
        std::vector<Stretch> other{{Stretch::Kind::Session, 0, true}};
        for (int lap = 0; lap <= m_otherLaps; ++lap)
            other.push_back({Stretch::Kind::Lap, lap, true});
        for (const Stretch& s : other) {
            m_second->addItem(tr("%1: %2").arg(m_otherName, StretchName(s)), ItemOf(s));
        }
    }
    // If the former stretch is gone, the list stays on "(nothing)", its first item.
    if (!none) SelectStretch(*m_second, current);
}

void HistogramPanel::setChoice(const HistogramChoice& choice) {
    m_updating = true;
    Select(*m_channel, choice.channel);
    // The box rounds to four decimals and keeps to 0 to 1e6, so a width of 0.00004 becomes 0,
    // which means Auto.
    m_width->setValue(choice.binWidth);
    SelectStretch(*m_first, choice.first);
    if (choice.second) {
        SelectStretch(*m_second, *choice.second);
    } else {
        m_second->setCurrentIndex(0);
    }
    m_updating = false;
    emit choiceChanged();
}

HistogramChoice HistogramPanel::choice() const {
    HistogramChoice c;
    c.channel = m_channel->currentText();
    c.binWidth = m_width->value();
    c.first = StretchOf(*m_first);
    // Without this check "(nothing)" would come back as the whole session.
    if (m_second->currentIndex() > 0) c.second = StretchOf(*m_second);
    return c;
}

void HistogramPanel::showWidthInUse(double width) {
    // Goes into the tooltip only: the box keeps showing Auto, and no change is signalled.
    m_width->setToolTip(
        tr("Bin width in the channel's unit; Auto: about 40 bins (now %1)").arg(width));
}

}  // namespace analysisviews
