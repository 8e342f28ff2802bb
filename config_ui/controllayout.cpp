// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/controllayout.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "config_ui/picklist.h"
#include "dashpreview/dotmatrixlabel.h"
#include "dashpreview/svgpicture.h"
#include "dashpreview/unitscreen.h"
#include "qtsupport/twips.h"

// Resources of the config_ui library; a static library must register them explicitly.
static void initConfigUiResources() {
    // Q_INIT_RESOURCE declares a function at global scope and does not work inside a namespace, so
    // this helper stands before config_ui opens.
    Q_INIT_RESOURCE(config_ui);
}

namespace config_ui {

namespace {

using dashpreview::IconFromSvg;
using qtsupport::TwipsRect;

// Callers pass only the horizontal alignment; vertical centring is added here. The parent owns the
// label.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& place,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// A caption wider than its place (fonts differ between systems) keeps the window's font and
// grows: a right-aligned caption to the left, keeping its right edge beside its box; any other
// on both sides, keeping its centre, into the gaps between its neighbours, which stay above it.
void FitCaption(QLabel* label) {
    // The 2 spare pixels keep the last character clear of the edge.
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    if (needed <= label->width()) {
        return;
    }
    const QRect place = label->geometry();
    if (label->alignment() & Qt::AlignRight) {
        // QRect::right() is left + width - 1, so the true edge is right() + 1. A label at x 32, 97
        // wide, has its edge at 129; a text needing 110 moves it to x 19 with width 110. If the
        // text needs more than 129, left stops at 0 and the width stays 129.
        const int left = std::max(0, place.right() + 1 - needed);
        label->setGeometry(left, place.top(), place.right() + 1 - left, place.height());
        return;
    }
    // A label at x 115, 73 wide, has its centre at 151; a text needing 91 gives left 151 - 45 =
    // 106, centred on 151 again. When left is held at 0 the full width is kept, so the centre
    // moves right.
    const int left = std::max(0, place.center().x() - needed / 2);
    label->setGeometry(left, place.top(), needed, place.height());
    // Each of these captions is made after the box on its left and would otherwise cover the edge
    // of that box once it has grown.
    label->lower();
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

// Places on the page are shifted up by pageTop; places inside the frame count from the frame's own
// corner and need no shift.
void BuildChannelTab(EditorControls& c, QWidget* page, int pageTop) {
    // The frame is made first so that the channel list, which overlaps its top edge, lies
    // above it.
    c.ChannelFrame = new QGroupBox(page);
    // The shift is in pixels, applied after the conversion from twips: a top that converts to 48
    // with a pageTop of 25 gives 23 on the page.
    c.ChannelFrame->setGeometry(TwipsRect(720, 720, 8175, 4215).translated(0, -pageTop));
    c.ChannelNumberCmbo = MakeList(page, TwipsRect(600, 600, 5295, 315).translated(0, -pageTop));

    QWidget* frame = c.ChannelFrame;
    auto& misc = c.MiscLabel;
    const Qt::Alignment centre = Qt::AlignHCenter;
    const Qt::Alignment right = Qt::AlignRight;
    // The boxes run from the highest power down: PolyCoeffsTxt[0] belongs to Input^3 and
    // PolyCoeffsTxt[3] is the constant. Boxes reading 0, 0, 2, 5 with an input of 10 mean 2 x 10 +
    // 5 = 25. The caption indices do not follow the row, which reads 0, 4, 3, 2.
    misc[0] = MakeLabel(frame, QStringLiteral("Output="), TwipsRect(120, 375, 735, 255), centre);
    c.PolyCoeffsTxt[0] = MakeBox(frame, TwipsRect(925, 360, 735, 285), QStringLiteral("1"));
    misc[4] =
        MakeLabel(frame, QStringLiteral("x   Input ^3 +"), TwipsRect(1730, 375, 1095, 255), centre);
    c.PolyCoeffsTxt[1] = MakeBox(frame, TwipsRect(2895, 360, 735, 285), QStringLiteral("1"));
    misc[3] =
        MakeLabel(frame, QStringLiteral("x   Input^2  +"), TwipsRect(3700, 375, 1095, 255), centre);
    c.PolyCoeffsTxt[2] = MakeBox(frame, TwipsRect(4865, 360, 735, 285), QStringLiteral("1"));
    misc[2] =
        MakeLabel(frame, QStringLiteral("x   Input  +"), TwipsRect(5670, 375, 1095, 255), centre);
    c.PolyCoeffsTxt[3] = MakeBox(frame, TwipsRect(6840, 360, 735, 285), QStringLiteral("1"));

    misc[5] = MakeLabel(frame, QStringLiteral("High alarm value"), TwipsRect(480, 1560, 1455, 255),
                        right);
    c.AlarmValueTxt[0] = MakeBox(frame, TwipsRect(2040, 1560, 1215, 285));
    misc[6] =
        MakeLabel(frame, QStringLiteral("Low alarm value"), TwipsRect(480, 1920, 1455, 255), right);
    c.AlarmValueTxt[1] = MakeBox(frame, TwipsRect(2040, 1920, 1215, 285));

    const std::array<QString, 4> descCaptions{
        QStringLiteral("Channel Name"), QStringLiteral("Channel Abreviation"),
        QStringLiteral("Channel Units"), QStringLiteral("Decimal places")};
    constexpr std::array<int, 4> kDescTops{1320, 1680, 2040, 2520};
    for (std::size_t k = 0; k < 4; ++k) {
        // Fills MiscLabel 7 to 10 beside ChannelDescTxt 0 to 3. Captions and tops must keep the
        // box order set in EditorControls: name, abbreviation, units, places.
        misc[7 + k] =
            MakeLabel(frame, descCaptions[k], TwipsRect(3840, kDescTops[k], 1455, 255), right);
        c.ChannelDescTxt[k] = MakeBox(frame, TwipsRect(5400, kDescTops[k], 1455, 285));
    }

    misc[1] = MakeLabel(frame, QStringLiteral("Native input name:"),
                        TwipsRect(480, 3360, 1455, 255), right);
    // The value labels start empty and are not in MiscLabel, so the fitting loop below never
    // widens them.
    c.InputName = MakeLabel(frame, {}, TwipsRect(2040, 3360, 5895, 255), Qt::AlignLeft);
    misc[12] = MakeLabel(frame, QStringLiteral("Native input units"),
                         TwipsRect(480, 3600, 1455, 255), right);
    c.InputUnitsLabel = MakeLabel(frame, {}, TwipsRect(2040, 3600, 5895, 255), Qt::AlignLeft);
    misc[13] =
        MakeLabel(frame, QStringLiteral("Comments:"), TwipsRect(480, 3840, 1455, 255), right);
    c.NotesLabel = MakeLabel(frame, {}, TwipsRect(2040, 3840, 5895, 255), Qt::AlignLeft);
    // Fitting waits until the whole frame is filled, so that lower() puts a widened caption
    // beneath the later controls too. Index 11 is never made, hence the null test.
    for (QLabel* label : misc) {
        if (label != nullptr) {
            FitCaption(label);
        }
    }
}

// The page list spans 1200 to 1515 twips and the frame starts at 1320, so the frame is made first
// here too and the list lies above its edge.
void BuildDisplayTab(EditorControls& c, QWidget* page, int pageTop) {
    c.SlotFrame = new QGroupBox(page);
    c.SlotFrame->setGeometry(TwipsRect(360, 1320, 8895, 2655).translated(0, -pageTop));
    c.DisplayNumberCombo = MakeList(page, TwipsRect(240, 1200, 2295, 315).translated(0, -pageTop));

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
        c.VariableToDisplay[slot] =
            MakeList(c.SlotFrame, TwipsRect(place.left, place.top, 3255, 315));
        // The type list lies 360 twips under its channel list (slot 2: 1560 and 1920) and is made
        // straight after it, so the keyboard goes from a slot's channel to its type.
        c.DisplayTypeCombo[slot] =
            MakeList(c.SlotFrame, TwipsRect(place.left, place.top + 360, 2175, 315));
    }
}

}  // namespace

// The returned struct holds plain pointers to widgets that the window owns, so it must not be used
// after the window is gone. No signals are connected here.
EditorControls BuildEditorControls(QWidget& window, config::ToolVariant variant) {
    // Must come before the first ":/" path below is opened, or the icons and pictures may not be
    // found.
    initConfigUiResources();
    EditorControls c;
    // All places are absolute and nothing moves on a resize, so the size is fixed.
    window.setFixedSize(qtsupport::TwipsToPixels(9480), qtsupport::TwipsToPixels(8970));
    // The window's texts are small, as the form's dense layout needs.
    QFont small = window.font();
    // The font is set before any child is made, because the tab strip's height and the caption
    // widths are measured further down and depend on it.
    small.setPointSizeF(8.0);
    window.setFont(small);
    const bool quadrant = variant == config::ToolVariant::Quadrant;
    window.setWindowIcon(quadrant ? IconFromSvg(QStringLiteral(":/assets/lumo_icon.svg"),
                                                QStringLiteral(":/rendered/lumo_icon.pixels"))
                                  : IconFromSvg(QStringLiteral(":/assets/orvel_icon.svg"),
                                                QStringLiteral(":/rendered/orvel_icon.pixels")));

    const dashpreview::UnitScreenControls screens =
        dashpreview::BuildUnitScreens(window, QStringLiteral(":/rendered/quadrant_screen.pixels"),
                                      QStringLiteral(":/rendered/dashboard_panel.pixels"));
    c.LumoImage = screens.LumoImage;
    c.OrvelPicture = screens.OrvelPicture;
    c.DisplayLbl = screens.DisplayLbl;

    c.NumberOfVars = new QTabWidget(&window);
    c.NumberOfVars->setGeometry(TwipsRect(0, 3000, 9495, 5415));
    // The pages are made without a parent; addTab hands them to the tab widget, which then owns
    // them.
    auto* channelPage = new QWidget;
    auto* displayPage = new QWidget;
    c.NumberOfVars->addTab(channelPage, QStringLiteral("Variable scaling"));
    c.NumberOfVars->addTab(displayPage, QStringLiteral("Configure display screens"));
    c.NumberOfVars->setCurrentIndex(0);
    // Places on the tabs are given from the container's top edge, which includes the strip
    // of tab captions; a page starts below that strip.
    const int pageTop = c.NumberOfVars->tabBar()->sizeHint().height() + 1;
    // The pages already belong to the window here, so new labels inherit its 8-point font and
    // FitCaption measures with the right one.
    BuildChannelTab(c, channelPage, pageTop);
    BuildDisplayTab(c, displayPage, pageTop);

    // The tab container ends at 3000 + 5415 = 8415 twips; the buttons take 8520 to 8895, inside
    // the window's 8970.
    c.SaveConfigBtn = new QPushButton(QStringLiteral("Save Configuration"), &window);
    c.SaveConfigBtn->setGeometry(TwipsRect(960, 8520, 2775, 375));
    c.ImportBtn = new QPushButton(QStringLiteral("Import Configuration File"), &window);
    c.ImportBtn->setGeometry(TwipsRect(5160, 8520, 2895, 375));
    return c;
}

}  // namespace config_ui
