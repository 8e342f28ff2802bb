#include "frmmainconfig.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <span>

#include "config/checks.h"
#include "config/configfile.h"
#include "config/conversions.h"
#include "dotmatrixlabel.h"
#include "editortext.h"
#include "picklist.h"
#include "preview.h"
#include "svgpicture.h"

// Resources of the config_ui library; a static library must register them explicitly.
static void initConfigUiResources() {
    Q_INIT_RESOURCE(config_ui);
}

namespace {

using config::ToolVariant;

// Places and sizes are given in twips, 1/1440 inch: 15 twips are one pixel at 96 dots per
// inch. Qt scales the pixels on high-density screens.
constexpr int Px(int twips) {
    return (twips + 7) / 15;
}
QRect TwipsRect(int left, int top, int width, int height) {
    return {Px(left), Px(top), Px(width), Px(height)};
}

const QStringList kQuadrantNames{
    QStringLiteral("Quadrant #1, top left"), QStringLiteral("Quadrant #2, bottom left"),
    QStringLiteral("Quadrant #3, top right"), QStringLiteral("Quadrant #4, bottom right")};
constexpr int kQuadrants = 4;

// Texts of the tables are single-byte text, as the files hold them.
QString ToQ(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
std::string FromQ(const QString& text) {
    return text.toLatin1().toStdString();
}

bool IsLongType(int type) {
    return type == config::LongVariable || type == config::LongBargraph;
}
bool IsDateOrTime(int type) {
    return type == config::DateGmt || type == config::TimeGmt;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& place,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// A caption wider than its place (fonts differ between systems): a right-aligned caption
// grows to the left, keeping its right edge beside its box; any other gets a smaller font.
void FitCaption(QLabel* label) {
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    if (needed <= label->width()) {
        return;
    }
    if (label->alignment() & Qt::AlignRight) {
        const QRect place = label->geometry();
        const int left = std::max(0, place.right() + 1 - needed);
        label->setGeometry(left, place.top(), place.right() + 1 - left, place.height());
        return;
    }
    QFont font = label->font();
    while (font.pointSizeF() > 6.0 &&
           QFontMetrics(font).horizontalAdvance(label->text()) + 2 > label->width()) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    label->setFont(font);
}

QLineEdit* MakeBox(QWidget* parent, const QRect& place, const QString& text = {}) {
    auto* box = new QLineEdit(text, parent);
    box->setGeometry(place);
    return box;
}

PickList* MakeList(QWidget* parent, const QRect& place) {
    auto* list = new PickList(parent);
    list->setGeometry(place);
    return list;
}

}  // namespace

frmMainConfig::frmMainConfig(config::ConfigTables& tables, ToolVariant variant,
                             UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_tables(tables),
      m_variant(variant),
      m_dialogs(dialogs) {
    initConfigUiResources();
    buildControls();
    connectHandlers();
    startUp();
}

frmMainConfig::~frmMainConfig() {
    // The boxes outlive this object's own part of the destruction; a focus change while they
    // go must not reach the cleaning.
    for (QLineEdit* box : m_c.ChannelDescTxt) {
        box->removeEventFilter(this);
    }
}

QString frmMainConfig::caption(ToolVariant variant) {
    return variant == ToolVariant::Quadrant ? QStringLiteral("LUMO Configuration Tool")
                                            : QStringLiteral("ORVEL Configuration Tool");
}

void frmMainConfig::buildControls() {
    setFixedSize(Px(9480), Px(8970));
    // The window's texts are small, as the form's dense layout needs.
    QFont small = font();
    small.setPointSizeF(8.0);
    setFont(small);
    setWindowIcon(IconFromSvg(m_variant == ToolVariant::Quadrant
                                  ? QStringLiteral(":/assets/lumo_icon.svg")
                                  : QStringLiteral(":/assets/orvel_icon.svg")));

    m_c.LumoImage = new SvgPicture(QStringLiteral(":/assets/quadrant_screen.svg"), this);
    m_c.LumoImage->setGeometry(TwipsRect(0, 240, 9495, 2535));
    m_c.OrvelPicture = new SvgPicture(QStringLiteral(":/assets/dashboard_panel.svg"), this);
    m_c.OrvelPicture->setGeometry(TwipsRect(120, 240, 9015, 2655));

    const QString ruler = QStringLiteral("012345678901234567$$");  // one unit line: 20 characters
    const QColor panelLit(0x12, 0x24, 0x10);
    const QColor panelDark(0x12, 0x30, 0x10, 26);
    for (int i = 0; i < 2; ++i) {
        auto* label = new DotMatrixLabel(18.0, m_c.OrvelPicture);
        label->setGeometry(TwipsRect(1920, i == 0 ? 960 : 1320, 5295, 495));
        label->setDotColours(panelLit, panelDark);
        label->setText(ruler);
        m_c.DisplayLbl[static_cast<std::size_t>(i)] = label;
    }
    constexpr std::array<int, 4> kTops{480, 840, 1320, 1680};
    for (int i = 2; i < 10; ++i) {
        auto* label = new DotMatrixLabel(14.25, this);
        const int left = i < 6 ? 480 : 5040;
        label->setGeometry(
            TwipsRect(left, kTops[static_cast<std::size_t>((i - 2) % 4)], 4575, 255));
        label->setText(ruler);
        m_c.DisplayLbl[static_cast<std::size_t>(i)] = label;
    }

    m_c.NumberOfVars = new QTabWidget(this);
    m_c.NumberOfVars->setGeometry(TwipsRect(0, 3000, 9495, 5415));
    auto* channelPage = new QWidget;
    auto* displayPage = new QWidget;
    m_c.NumberOfVars->addTab(channelPage, QStringLiteral("Variable scaling"));
    m_c.NumberOfVars->addTab(displayPage, QStringLiteral("Configure display screens"));
    m_c.NumberOfVars->setCurrentIndex(0);
    // Places on the tabs are given from the container's top edge, which includes the strip
    // of tab captions; a page starts below that strip.
    const int pageTop = m_c.NumberOfVars->tabBar()->sizeHint().height() + 1;
    buildChannelTab(channelPage, pageTop);
    buildDisplayTab(displayPage, pageTop);

    m_c.SaveConfigBtn = new QPushButton(QStringLiteral("Save Configuration"), this);
    m_c.SaveConfigBtn->setGeometry(TwipsRect(960, 8520, 2775, 375));
    m_c.ImportBtn = new QPushButton(QStringLiteral("Import Configuration File"), this);
    m_c.ImportBtn->setGeometry(TwipsRect(5160, 8520, 2895, 375));
}

void frmMainConfig::buildChannelTab(QWidget* page, int pageTop) {
    // The frame is made first so that the channel list, which overlaps its top edge, lies
    // above it.
    m_c.ChannelFrame = new QGroupBox(page);
    m_c.ChannelFrame->setGeometry(TwipsRect(720, 720, 8175, 4215).translated(0, -pageTop));
    m_c.ChannelNumberCmbo = MakeList(page, TwipsRect(600, 600, 5295, 315).translated(0, -pageTop));

    QWidget* frame = m_c.ChannelFrame;
    auto& misc = m_c.MiscLabel;
    const Qt::Alignment centre = Qt::AlignHCenter;
    const Qt::Alignment right = Qt::AlignRight;
    misc[0] = MakeLabel(frame, QStringLiteral("Output="), TwipsRect(120, 375, 735, 255), centre);
    m_c.PolyCoeffsTxt[0] = MakeBox(frame, TwipsRect(925, 360, 735, 285), QStringLiteral("1"));
    misc[4] =
        MakeLabel(frame, QStringLiteral("x   Input ^3 +"), TwipsRect(1730, 375, 1095, 255), centre);
    m_c.PolyCoeffsTxt[1] = MakeBox(frame, TwipsRect(2895, 360, 735, 285), QStringLiteral("1"));
    misc[3] =
        MakeLabel(frame, QStringLiteral("x   Input^2  +"), TwipsRect(3700, 375, 1095, 255), centre);
    m_c.PolyCoeffsTxt[2] = MakeBox(frame, TwipsRect(4865, 360, 735, 285), QStringLiteral("1"));
    misc[2] =
        MakeLabel(frame, QStringLiteral("x   Input  +"), TwipsRect(5670, 375, 1095, 255), centre);
    m_c.PolyCoeffsTxt[3] = MakeBox(frame, TwipsRect(6840, 360, 735, 285), QStringLiteral("1"));

    misc[5] = MakeLabel(frame, QStringLiteral("High alarm value"), TwipsRect(480, 1560, 1455, 255),
                        right);
    m_c.AlarmValueTxt[0] = MakeBox(frame, TwipsRect(2040, 1560, 1215, 285));
    misc[6] =
        MakeLabel(frame, QStringLiteral("Low alarm value"), TwipsRect(480, 1920, 1455, 255), right);
    m_c.AlarmValueTxt[1] = MakeBox(frame, TwipsRect(2040, 1920, 1215, 285));

    const std::array<QString, 4> descCaptions{
        QStringLiteral("Channel Name"), QStringLiteral("Channel Abreviation"),
        QStringLiteral("Channel Units"), QStringLiteral("Decimal places")};
    constexpr std::array<int, 4> kDescTops{1320, 1680, 2040, 2520};
    for (std::size_t k = 0; k < 4; ++k) {
        misc[7 + k] =
            MakeLabel(frame, descCaptions[k], TwipsRect(3840, kDescTops[k], 1455, 255), right);
        m_c.ChannelDescTxt[k] = MakeBox(frame, TwipsRect(5400, kDescTops[k], 1455, 285));
        m_c.ChannelDescTxt[k]->installEventFilter(this);
    }

    misc[1] = MakeLabel(frame, QStringLiteral("Native input name:"),
                        TwipsRect(480, 3360, 1455, 255), right);
    m_c.InputName = MakeLabel(frame, {}, TwipsRect(2040, 3360, 5895, 255), Qt::AlignLeft);
    misc[12] = MakeLabel(frame, QStringLiteral("Native input units"),
                         TwipsRect(480, 3600, 1455, 255), right);
    m_c.InputUnitsLabel = MakeLabel(frame, {}, TwipsRect(2040, 3600, 5895, 255), Qt::AlignLeft);
    misc[13] =
        MakeLabel(frame, QStringLiteral("Comments:"), TwipsRect(480, 3840, 1455, 255), right);
    m_c.NotesLabel = MakeLabel(frame, {}, TwipsRect(2040, 3840, 5895, 255), Qt::AlignLeft);
    for (QLabel* label : misc) {
        if (label != nullptr) {
            FitCaption(label);
        }
    }
}

void frmMainConfig::buildDisplayTab(QWidget* page, int pageTop) {
    m_c.SlotFrame = new QGroupBox(page);
    m_c.SlotFrame->setGeometry(TwipsRect(360, 1320, 8895, 2655).translated(0, -pageTop));
    m_c.DisplayNumberCombo =
        MakeList(page, TwipsRect(240, 1200, 2295, 315).translated(0, -pageTop));

    struct SlotPlace {
        int left;
        int top;
    };
    // Indexed by slot: 0 lower left, 1 upper left, 2 lower right, 3 upper right.
    constexpr std::array<SlotPlace, 4> kPlaces{
        {{240, 1560}, {240, 480}, {5160, 1560}, {5160, 480}}};
    // Made in reading order (1, 3, 0, 2) so that the keyboard moves through them as they lie.
    for (const int k : config::kSlotReadingOrder) {
        const auto slot = static_cast<std::size_t>(k);
        const SlotPlace place = kPlaces[slot];
        m_c.VariableToDisplay[slot] =
            MakeList(m_c.SlotFrame, TwipsRect(place.left, place.top, 3255, 315));
        m_c.DisplayTypeCombo[slot] =
            MakeList(m_c.SlotFrame, TwipsRect(place.left, place.top + 360, 2175, 315));
    }
}

void frmMainConfig::connectHandlers() {
    connect(m_c.NumberOfVars, &QTabWidget::currentChanged, this, [this] {
        StoreControlsToTables();
        LoadControlsFromTables();
    });

    connect(m_c.ChannelNumberCmbo, &PickList::droppedDown, this,
            &frmMainConfig::rebuildChannelList);
    connect(m_c.ChannelNumberCmbo, &PickList::clicked, this,
            &frmMainConfig::LoadControlsFromTables);
    connect(m_c.ChannelNumberCmbo, &PickList::closedChoice, this, [this](int previous) {
        storeControls(previous, m_c.DisplayNumberCombo->currentIndex());
    });

    connect(m_c.DisplayNumberCombo, &PickList::droppedDown, this,
            &frmMainConfig::StoreControlsToTables);
    connect(m_c.DisplayNumberCombo, &PickList::clicked, this,
            &frmMainConfig::LoadControlsFromTables);
    connect(m_c.DisplayNumberCombo, &PickList::closedChoice, this, [this](int previous) {
        storeControls(m_c.ChannelNumberCmbo->currentIndex(), previous);
    });

    for (int k = 0; k < 4; ++k) {
        PickList* typeList = m_c.DisplayTypeCombo[static_cast<std::size_t>(k)];
        connect(typeList, &PickList::droppedDown, this, [this, k, typeList] {
            FillTypeList(k);
            typeList->select(0);
        });
        connect(typeList, &PickList::clicked, this, [this, k] { typeChosen(k); });
        connect(m_c.VariableToDisplay[static_cast<std::size_t>(k)], &PickList::clicked, this,
                &frmMainConfig::RenderPreview);
    }

    connect(m_c.SaveConfigBtn, &QPushButton::clicked, this, &frmMainConfig::saveConfiguration);
    connect(m_c.ImportBtn, &QPushButton::clicked, this, &frmMainConfig::importConfiguration);
}

void frmMainConfig::startUp() {
    const bool quadrant = m_variant == ToolVariant::Quadrant;
    m_c.LumoImage->setVisible(quadrant);
    m_c.OrvelPicture->setVisible(!quadrant);
    for (std::size_t i = 0; i < m_c.DisplayLbl.size(); ++i) {
        m_c.DisplayLbl[i]->setVisible(quadrant ? i >= 2 : i < 2);
    }

    for (int k = 0; k < 4; ++k) {
        FillTypeList(k);
    }

    QStringList pages;
    if (quadrant) {
        pages = kQuadrantNames;
    } else {
        for (std::size_t k = 1; k <= m_tables.DisplayTable.size(); ++k) {
            pages << QStringLiteral("Display #") + QString::number(k);
        }
    }
    m_c.DisplayNumberCombo->setEntries(pages);
    m_c.DisplayNumberCombo->select(0);

    // Stores page 0 and runs the checks over both default tables before any channel is shown,
    // then fills the channel list and selects the first channel.
    rebuildChannelList();

    if (quadrant) {
        showAllQuadrants();
    } else {
        LoadControlsFromTables();
    }
    setWindowTitle(caption(m_variant));
}

void frmMainConfig::showAllQuadrants() {
    // Last to first, so that every quadrant's labels are drawn and the first ends selected.
    for (int q = kQuadrants - 1; q >= 0; --q) {
        m_c.DisplayNumberCombo->select(q);
        LoadControlsFromTables();
    }
}

bool frmMainConfig::validChannel(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_tables.ChannelTable.size();
}

bool frmMainConfig::validPage(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_tables.DisplayTable.size();
}

QStringList frmMainConfig::channelEntries() const {
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(m_tables.ChannelTable.size()));
    for (const auto& record : m_tables.ChannelTable) {
        entries << ToQ(editortext::ChannelEntryText(record));
    }
    return entries;
}

// ---- Load

void frmMainConfig::LoadControlsFromTables() {
    loadChannelHalf();
    loadPageHalf();
    RenderPreview();
}

void frmMainConfig::loadChannelHalf() {
    const int c = m_c.ChannelNumberCmbo->currentIndex();
    if (!validChannel(c)) {
        return;
    }
    const config::ChannelRecord& record = m_tables.ChannelTable[static_cast<std::size_t>(c)];
    for (std::size_t k = 0; k < 4; ++k) {
        m_c.PolyCoeffsTxt[k]->setText(ToQ(editortext::NumberText(record.PolyCoeffs[k])));
    }
    m_c.AlarmValueTxt[0]->setText(ToQ(editortext::NumberText(record.HighAlarm)));
    m_c.AlarmValueTxt[1]->setText(ToQ(editortext::NumberText(record.LowAlarm)));
    m_c.ChannelDescTxt[0]->setText(ToQ(record.ChannelName));
    m_c.ChannelDescTxt[1]->setText(ToQ(record.ChannelAbbreviation));
    m_c.ChannelDescTxt[2]->setText(ToQ(record.ChannelUnits));
    m_c.ChannelDescTxt[3]->setText(QString::number(record.DecimalPlaces));
    m_c.InputName->setText(ToQ(record.NativeInputName));
    m_c.InputUnitsLabel->setText(ToQ(record.NativeInputUnits));
    m_c.NotesLabel->setText(ToQ(record.Comments));
}

void frmMainConfig::loadPageHalf() {
    const int p = m_c.DisplayNumberCombo->currentIndex();
    if (!validPage(p)) {
        // A quadrant beyond a short display table: its slots show blank and cannot be edited.
        if (m_variant == ToolVariant::Quadrant && p >= 0 && p < kQuadrants) {
            for (std::size_t k = 0; k < 4; ++k) {
                m_c.VariableToDisplay[k]->clearEntries();
                m_c.DisplayTypeCombo[k]->clearEntries();
                m_c.VariableToDisplay[k]->setEnabled(false);
                m_c.DisplayTypeCombo[k]->setEnabled(false);
            }
        }
        return;
    }
    // Enabled states follow from the loaded types through the type lists' Click handlers.
    for (std::size_t k = 0; k < 4; ++k) {
        m_c.VariableToDisplay[k]->setEnabled(true);
        m_c.DisplayTypeCombo[k]->setEnabled(true);
    }
    const QStringList entries = channelEntries();
    const config::DisplayRecord& record = m_tables.DisplayTable[static_cast<std::size_t>(p)];
    for (std::size_t k = 0; k < 4; ++k) {
        const config::DisplaySlot slot = record.Slots[k];
        PickList& channelList = *m_c.VariableToDisplay[k];
        channelList.setEntries(entries);
        const int i = config::FindChannelIndex(m_tables, slot.ChannelNumber);
        channelList.select(i < 0 ? 0 : i);

        // Every code 0..6 is named, also a long type that a file put into a right slot: the
        // list shows it, and a store keeps it unless the user picks another type.
        const std::string_view name = config::DisplayTypeName(slot.Type);
        if (!name.empty()) {
            SetSingleComboItem(
                *m_c.DisplayTypeCombo[k],
                QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        } else {
            // Codes above 6 are repaired by the checks; until then the list names nothing and
            // a store leaves the stored code alone.
            m_c.DisplayTypeCombo[k]->clearEntries();
            typeChosen(static_cast<int>(k));
        }
    }
}

// ---- Store

void frmMainConfig::StoreControlsToTables() {
    storeControls(m_c.ChannelNumberCmbo->currentIndex(), m_c.DisplayNumberCombo->currentIndex());
}

void frmMainConfig::storeControls(int channel, int page) {
    storeChannelHalf(channel);
    storePageHalf(page);
    config::CheckAllChannels(m_tables);
}

void frmMainConfig::storeChannelHalf(int channel) {
    if (!validChannel(channel)) {
        return;
    }
    config::ChannelRecord& record = m_tables.ChannelTable[static_cast<std::size_t>(channel)];
    for (std::size_t k = 0; k < 4; ++k) {
        record.PolyCoeffs[k] = config::TextToNumber(FromQ(m_c.PolyCoeffsTxt[k]->text()));
    }
    record.HighAlarm = config::TextToNumber(FromQ(m_c.AlarmValueTxt[0]->text()));
    record.LowAlarm = config::TextToNumber(FromQ(m_c.AlarmValueTxt[1]->text()));
    record.ChannelName = FromQ(m_c.ChannelDescTxt[0]->text());
    record.ChannelAbbreviation = FromQ(m_c.ChannelDescTxt[1]->text());
    record.ChannelUnits = FromQ(m_c.ChannelDescTxt[2]->text());
    record.DecimalPlaces = editortext::StoredDecimalPlaces(FromQ(m_c.ChannelDescTxt[3]->text()));
}

void frmMainConfig::storePageHalf(int page) {
    if (!validPage(page)) {
        return;
    }
    config::DisplayRecord& record = m_tables.DisplayTable[static_cast<std::size_t>(page)];
    for (std::size_t k = 0; k < 4; ++k) {
        const QString typeText = m_c.DisplayTypeCombo[k]->currentText();
        if (!typeText.isEmpty()) {
            record.Slots[k].Type =
                static_cast<std::uint8_t>(config::DisplayTypeFromName(FromQ(typeText)));
        }
        const int i = m_c.VariableToDisplay[k]->currentIndex();
        if (validChannel(i)) {
            record.Slots[k].ChannelNumber =
                m_tables.ChannelTable[static_cast<std::size_t>(i)].ChannelNumber;
        }
    }
}

// ---- Channel editor

void frmMainConfig::rebuildChannelList() {
    const int selected = m_c.ChannelNumberCmbo->currentIndex();
    StoreControlsToTables();
    m_c.ChannelNumberCmbo->setEntries(channelEntries());
    m_c.ChannelNumberCmbo->select(selected < 0 ? 0 : selected);
}

void frmMainConfig::cleanDescriptionBox(int k) {
    QLineEdit* box = m_c.ChannelDescTxt[static_cast<std::size_t>(k)];
    const std::string text = FromQ(box->text());
    static constexpr std::array<int, 3> kWidths{8, 3, 3};
    const std::string cleaned =
        k < 3 ? editortext::CleanDescriptionText(text, kWidths[static_cast<std::size_t>(k)])
              : editortext::CleanDecimalPlacesText(text);
    box->setText(ToQ(cleaned));
    RenderPreview();
}

bool frmMainConfig::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A popup or another window taking the keyboard for a moment is not leaving the box.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            for (int k = 0; k < 4; ++k) {
                if (watched == m_c.ChannelDescTxt[static_cast<std::size_t>(k)]) {
                    cleanDescriptionBox(k);
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Display editor

void frmMainConfig::FillTypeList(int k) {
    QStringList names;
    for (int code = 0; code < config::kDisplayTypeCount; ++code) {
        if (k >= 2 && IsLongType(code)) {
            continue;  // the right half of a line has no room for a long form
        }
        const std::string_view name = config::DisplayTypeName(code);
        names << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    m_c.DisplayTypeCombo[static_cast<std::size_t>(k)]->setEntries(names);
}

void frmMainConfig::SetSingleComboItem(PickList& list, const QString& text) {
    list.setEntries({text});
    list.select(0);
}

void frmMainConfig::typeChosen(int k) {
    const auto slot = static_cast<std::size_t>(k);
    const int type = config::DisplayTypeFromName(FromQ(m_c.DisplayTypeCombo[slot]->currentText()));
    if (k < 2) {
        m_c.DisplayTypeCombo[slot + 2]->setEnabled(!IsLongType(type));
    }
    m_c.VariableToDisplay[slot]->setEnabled(!IsDateOrTime(type));
    RenderPreview();
}

// ---- Preview

void frmMainConfig::RenderPreview() {
    preview::PageSlots page;
    const int editorChannel = m_c.ChannelNumberCmbo->currentIndex();
    for (std::size_t k = 0; k < 4; ++k) {
        const int channel = m_c.VariableToDisplay[k]->currentIndex();
        const PickList& typeList = *m_c.DisplayTypeCombo[k];
        if (channel < 0 || typeList.currentIndex() < 0) {
            continue;  // ten spaces
        }
        preview::SlotInput input;
        input.type = config::DisplayTypeFromName(FromQ(typeList.currentText()));
        if (channel == editorChannel) {
            // The channel in the editor: its boxes, so that edits show before they are stored.
            input.channel.name = FromQ(m_c.ChannelDescTxt[0]->text());
            input.channel.abbreviation = FromQ(m_c.ChannelDescTxt[1]->text());
            input.channel.units = FromQ(m_c.ChannelDescTxt[2]->text());
            input.channel.decimalPlaces =
                config::TextToNumber(FromQ(m_c.ChannelDescTxt[3]->text()));
        } else if (validChannel(channel)) {
            const auto& record = m_tables.ChannelTable[static_cast<std::size_t>(channel)];
            input.channel.name = record.ChannelName;
            input.channel.abbreviation = record.ChannelAbbreviation;
            input.channel.units = record.ChannelUnits;
            input.channel.decimalPlaces = record.DecimalPlaces;
        } else {
            continue;
        }
        page[k] = input;
    }
    const preview::PreviewLines lines = preview::ComposePreview(page);

    std::size_t upper = 0;
    std::size_t lower = 1;
    if (m_variant == ToolVariant::Quadrant) {
        const int q = m_c.DisplayNumberCombo->currentIndex();
        if (q < 0 || q >= kQuadrants) {
            return;
        }
        upper = static_cast<std::size_t>(preview::UpperQuadrantLabel(q));
        lower = static_cast<std::size_t>(preview::LowerQuadrantLabel(q));
    }
    m_c.DisplayLbl[upper]->setText(ToQ(lines.upper));
    m_c.DisplayLbl[lower]->setText(ToQ(lines.lower));
}

// ---- Save and import

UserDialogs::FileDialogSettings frmMainConfig::saveDialogSettings() {
    UserDialogs::FileDialogSettings settings;
    settings.kind = UserDialogs::FileDialogSettings::Kind::Save;
    settings.title = QStringLiteral("Save a dashboard configuration file");
    settings.proposedName = QStringLiteral("Dash.dat");
    settings.filter = {{QStringLiteral("Dashboard config files (*.dat )"), QStringLiteral("*.dat")},
                       {QStringLiteral("Show All Files (*.*)"), QStringLiteral("*.*")}};
    settings.mustExist = false;
    return settings;
}

UserDialogs::FileDialogSettings frmMainConfig::importDialogSettings() {
    UserDialogs::FileDialogSettings settings = saveDialogSettings();
    settings.kind = UserDialogs::FileDialogSettings::Kind::Open;
    settings.title = QStringLiteral("Import a dashboard configuration file");
    settings.proposedName.clear();
    settings.mustExist = true;
    return settings;
}

void frmMainConfig::saveConfiguration() {
    StoreControlsToTables();
    const QString path = m_dialogs.chooseFile(this, saveDialogSettings());
    if (path.isEmpty()) {
        return;  // cancelled
    }
    config::CheckAllChannels(m_tables);
    config::Bytes image;
    config::BuildConfigFile(m_tables, image);

    // Written beside the target and renamed over it, so a failed save leaves the old file.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        const auto size = static_cast<qint64>(image.size());
        written = file.write(reinterpret_cast<const char*>(image.data()), size) == size;
        written = file.commit() && written;
    }
    if (!written) {
        m_dialogs.showMessage(this, QStringLiteral("Save Configuration"),
                              QStringLiteral("The configuration could not be saved to\n%1\n\n%2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()),
                              UserDialogs::Icon::Warning);
    }
}

void frmMainConfig::importConfiguration() {
    const QString path = m_dialogs.chooseFile(this, importDialogSettings());
    if (path.isEmpty()) {
        return;  // cancelled
    }
    QFile file(path);
    QByteArray contents;
    bool read = file.open(QIODevice::ReadOnly);
    if (read) {
        // Nothing after the largest possible configuration (255 channels and 255 pages) is
        // ever read, so a huge file picked by mistake is not loaded whole.
        constexpr qint64 kLargestFile =
            2 + static_cast<qint64>(config::kMaxTableRecords *
                                    (config::kChannelRecordSize + config::kDisplayRecordSize));
        contents = file.read(kLargestFile);
        read = file.error() == QFileDevice::NoError;
    }
    if (!read) {
        m_dialogs.showMessage(this, QStringLiteral("Import Configuration File"),
                              QStringLiteral("The configuration file could not be read:\n%1\n\n%2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()),
                              UserDialogs::Icon::Warning);
        return;
    }
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(contents.constData()),
        static_cast<std::size_t>(contents.size()));
    if (config::ExtractConfigFile(m_tables, bytes) == config::ExtractResult::Corrupt) {
        // Nothing was applied: the tables and the controls stay as they were.
        m_dialogs.showMessage(this, ToQ(std::string(config::kCorruptDataTitle)),
                              ToQ(std::string(config::kCorruptDataText)),
                              UserDialogs::Icon::Information);
        return;
    }
    config::CheckAllChannels(m_tables);
    if (m_variant == ToolVariant::Quadrant) {
        showAllQuadrants();
    } else {
        LoadControlsFromTables();
    }
}

// ---- Closing

void frmMainConfig::closeEvent(QCloseEvent* event) {
    if (m_dialogs.askYesNo(this, QStringLiteral("Quit now"),
                           QStringLiteral("Are you sure you wish to quit?"))) {
        event->accept();
    } else {
        event->ignore();
    }
}
