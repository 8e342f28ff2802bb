// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window driven as a user drives it, in both variants, under the offscreen platform.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "config/configfile.h"
#include "config/conversions.h"
#include "config_ui/frmmainconfig.h"
#include "config_ui/tests/windowdriver.h"
#include "dashpreview/dotmatrixlabel.h"
#include "dashpreview/picturerender.h"
#include "dashpreview/svgpicture.h"

namespace {

using namespace config_ui;
using namespace dashpreview;

using config::ToolVariant;

// Drives frmMainConfig over in-memory tables and checks its controls, the tables and the files
// written. FixtureTables builds the data from Channel and Page, WindowTest::open shows a window on
// it, and ScriptedDialogs hands out the answers and paths a test has queued and records what was
// asked. The window edits the fixture's own tables, so tests can tell text that is only typed from
// values that are stored. Changing the tab, channel or page stores, and so does saving; closing
// does not. kFixtureLines must change together with the fixture pages.
config::ChannelRecord Channel(std::uint8_t number, std::string input, std::string name,
                              std::string abr, std::string units, int places) {
    config::ChannelRecord r;
    r.ChannelNumber = number;
    r.NativeInputName = std::move(input);
    r.NativeInputUnits = "V";
    r.Comments = "note " + std::to_string(number);
    r.ChannelName = std::move(name);
    r.ChannelAbbreviation = std::move(abr);
    r.ChannelUnits = std::move(units);
    r.DecimalPlaces = places;
    r.PolyCoeffs = {0, 0.5, 2, -40};  // exact in the file's number format
    // High must stay above low, because the checks set both alarms to 0 when the low one is
    // higher.
    r.HighAlarm = 150;
    r.LowAlarm = 10;
    return r;
}

config::DisplayRecord Page(config::DisplaySlot upperLeft, config::DisplaySlot upperRight,
                           config::DisplaySlot lowerLeft, config::DisplaySlot lowerRight) {
    config::DisplayRecord r;
    // Slots are numbered by column with the lower line first: 0 and 1 are the lower and upper
    // left, 2 and 3 the lower and upper right. The parameters follow reading order instead, so the
    // indices look shuffled.
    r.Slots[1] = upperLeft;
    r.Slots[3] = upperRight;
    r.Slots[0] = lowerLeft;
    r.Slots[2] = lowerRight;
    return r;
}

// Channel A (number 1) and B (number 2) are the channels of the worked preview examples;
// C's name arrives unpadded and is padded by the checks at start-up.
config::ConfigTables FixtureTables(std::size_t pages) {
    config::ConfigTables t;
    // The last argument, the decimal places, shapes the five-character number in the preview: 1
    // gives "000.0", 0 gives "00000" and 2 gives "00.00".
    t.ChannelTable = {Channel(1, "Analogue 1", "Oil temp", "oil", "C  ", 1),
                      Channel(2, "RPM input", "Engine  ", "rpm", "rpm", 0),
                      Channel(3, "Analogue 2", "Water", "wat", "C", 2)};
    using namespace config;
    // A long form on the left takes the whole 20-character line and hides the right slot. On the
    // second page the upper line shows only channel A, although its right slot asks for channel B.
    // A long form in a right slot has just the ten characters of its half.
    const std::vector<DisplayRecord> all{
        Page({1, ShortVariable}, {2, ShortVariable}, {1, ShortBargraph}, {2, TimeGmt}),
        Page({1, LongVariable}, {2, ShortVariable}, {1, LeaveBlank}, {2, DateGmt}),
        Page({2, LongBargraph}, {1, ShortBargraph}, {3, ShortVariable}, {3, ShortVariable}),
        // A long type in a right slot can only come from a file; it is kept and shown.
        Page({1, DateGmt}, {1, TimeGmt}, {2, ShortBargraph}, {1, LongBargraph}),
    };
    for (std::size_t p = 0; p < pages; ++p) {
        // Beyond four pages the set repeats, so page 5 equals page 1 and page 7 equals page 3.
        t.DisplayTable.push_back(all[p % all.size()]);
    }
    return t;
}

// Preview lines of the four fixture pages, upper then lower.
const std::array<std::array<QString, 2>, 4> kFixtureLines{{
    {"OIL 000.0 RPM 00000 ", "OIL $$$$$ *GMT TIME*"},
    {"OIL TEMP  000.0  C  ", "          *GMT DATE*"},
    {"RPM $$$$$$$$$$ 00000", "WAT 00.00 WAT 00.00 "},
    {"*GMT DATE**GMT TIME*", "RPM $$$$$ OIL $$$$$$"},
}};

// GoogleTest builds a new fixture for each test, so table edits, queued answers and files in the
// temporary folder do not carry over from one test to the next.
class WindowTest : public ::testing::Test {
  protected:
    // Call this only when no earlier window exists, since it replaces the tables that a window
    // works on. The window must be active because the boxes react to losing the focus. A failed
    // ASSERT here leaves only this function, and the test body goes on.
    void open(ToolVariant variant, std::size_t pages) {
        tables = FixtureTables(pages);
        window = std::make_unique<frmMainConfig>(tables, variant, dialogs);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        if (window) {
            // Closing asks whether to quit, so a yes has to be queued first. Tests that have
            // already reset the window skip this.
            dialogs.answers.push_back(true);
            window->close();
        }
    }
    const frmMainConfig::Controls& c() const { return window->controls(); }
    // Labels 0 and 1 are the dashboard's two lines. Quadrant q, counted from 0, uses 2q + 2 for
    // its upper line and 2q + 3 for its lower one, so the third quadrant has labels 6 and 7.
    QString label(int i) const { return c().DisplayLbl[static_cast<std::size_t>(i)]->text(); }
    // The index k is the slot number of DisplayRecord::Slots, here and in channelList.
    PickList* typeList(int k) const { return c().DisplayTypeCombo[static_cast<std::size_t>(k)]; }
    PickList* channelList(int k) const {
        return c().VariableToDisplay[static_cast<std::size_t>(k)];
    }
    // Box 0 holds the name, 1 the abbreviation, 2 the units and 3 the decimal places.
    QLineEdit* desc(int k) const { return c().ChannelDescTxt[static_cast<std::size_t>(k)]; }
    QString tempPath(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    config::ConfigTables tables;
    ScriptedDialogs dialogs;
    // Declared last so that it is destroyed first, while the tables and dialogs it works with
    // still exist.
    std::unique_ptr<frmMainConfig> window;
};

TEST_F(WindowTest, QuadrantStartsWithAllFourQuadrantsDrawnAndTheFirstSelected) {
    open(ToolVariant::Quadrant, 4);
    EXPECT_EQ(window->windowTitle(), "LUMO Configuration Tool");
    EXPECT_TRUE(c().LumoImage->isVisible());
    EXPECT_FALSE(c().OrvelPicture->isVisible());
    EXPECT_TRUE(c().LumoImage->isValid());
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(label(2 * q + 2), kFixtureLines[static_cast<std::size_t>(q)][0]);
        EXPECT_EQ(label(2 * q + 3), kFixtureLines[static_cast<std::size_t>(q)][1]);
        EXPECT_TRUE(c().DisplayLbl[static_cast<std::size_t>(2 * q + 2)]->isVisible());
    }
    const QStringList names{"Quadrant #1, top left", "Quadrant #2, bottom left",
                            "Quadrant #3, top right", "Quadrant #4, bottom right"};
    ASSERT_EQ(c().DisplayNumberCombo->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c().DisplayNumberCombo->itemText(i), names[i]);
    }
    EXPECT_EQ(c().DisplayNumberCombo->currentText(), "Quadrant #1, top left");
    EXPECT_EQ(c().NumberOfVars->currentIndex(), 0);
    EXPECT_EQ(c().NumberOfVars->tabText(0), "Variable scaling");
    EXPECT_EQ(c().NumberOfVars->tabText(1), "Configure display screens");
    // At 96 dpi a pixel is 15 twips: 9480 / 15 = 632 and 8970 / 15 = 598.
    EXPECT_EQ(window->size(), QSize(632, 598));  // 9480 x 8970 twips

    // The checks ran before the channel list was filled: C's name shows padded to 8.
    ASSERT_EQ(c().ChannelNumberCmbo->count(), 3);
    EXPECT_EQ(c().ChannelNumberCmbo->itemText(2), "Analogue 2 : \"Water   \"");
    EXPECT_EQ(c().ChannelNumberCmbo->currentIndex(), 0);
    EXPECT_EQ(c().PolyCoeffsTxt[1]->text(), "0.5");
    EXPECT_EQ(c().PolyCoeffsTxt[3]->text(), "-40");
    EXPECT_EQ(c().AlarmValueTxt[0]->text(), "150");
    EXPECT_EQ(desc(0)->text(), "Oil temp");
    EXPECT_EQ(desc(3)->text(), "1");
    EXPECT_EQ(c().InputName->text(), "Analogue 1");
    EXPECT_EQ(c().NotesLabel->text(), "note 1");

    // After start-up every type list holds just its slot's type.
    EXPECT_EQ(typeList(1)->count(), 1);
    EXPECT_EQ(typeList(1)->currentText(), "Short Variable");
    // Slot 3 holds channel number 2, which is entry 1 of a list that counts from 0.
    EXPECT_EQ(channelList(3)->currentIndex(), 1);
}

// The device pictures come from their rendering at build time, which must be the control's
// size and give the pixels the SVG gives.
TEST_F(WindowTest, DevicePicturesComeFromTheirBuildTimeRenderingWithTheSvgsPixels) {
    for (const ToolVariant variant : {ToolVariant::Quadrant, ToolVariant::Dashboard}) {
        SCOPED_TRACE(static_cast<int>(variant));
        open(variant, 4);
        const bool quadrant = variant == ToolVariant::Quadrant;
        SvgPicture* picture = quadrant ? c().LumoImage : c().OrvelPicture;
        QImage shown(picture->size(), QImage::Format_RGB32);
        // With this flag alone the picture's background is drawn but no child widgets, so the
        // image can be compared with a plain rendering of the SVG.
        picture->render(&shown, {}, {}, QWidget::DrawWindowBackground);
        EXPECT_TRUE(picture->drawnFromRendered());

        QSvgRenderer svg(quadrant ? QStringLiteral(":/assets/quadrant_screen.svg")
                                  : QStringLiteral(":/assets/dashboard_panel.svg"));
        const QImage expected =
            RenderSvgPicture(svg, picture->size(), 1.0, picture->palette().color(QPalette::Window))
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        // Both images were brought to RGB32, so the comparison depends on the pixels alone.
        // Together with drawnFromRendered() it shows that the prepared picture was used and that
        // it equals a fresh drawing.
        EXPECT_TRUE(shown == expected);
        // The old window has to go before the next open() replaces the tables under it.
        window.reset();
    }
}

// A picture drawn at another size, or on another background, than its rendering comes from
// the SVG, and a damaged rendering is not used.
TEST(SvgPictureTest, DrawsTheSvgWhereTheRenderingDoesNotFit) {
    const QString svg = QStringLiteral(":/assets/quadrant_screen.svg");
    const QString rendered = QStringLiteral(":/rendered/quadrant_screen.pixels");
    struct Case {
        const char* what;
        QSize size;
        QColor background;
        bool fromRendered;
    };
    // For this picture the size decides: at 600 pixels wide the prepared rendering no longer fits
    // and the SVG is drawn, while a red background still allows the rendering because the picture
    // covers every pixel.
    const Case cases[] = {
        {"the rendering's size", {633, 169}, QColor(0xef, 0xef, 0xef), true},
        {"another size", {600, 169}, QColor(0xef, 0xef, 0xef), false},
        {"another background (the picture is opaque)", {633, 169}, Qt::red, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SvgPicture picture(svg, rendered);
        QPalette palette = picture.palette();
        // The control takes its background from the palette, so the colour must be set before
        // render() draws the picture.
        palette.setColor(QPalette::Window, c.background);
        picture.setPalette(palette);
        picture.resize(c.size);
        QImage shown(c.size, QImage::Format_RGB32);
        picture.render(&shown);
        EXPECT_EQ(picture.drawnFromRendered(), c.fromRendered);
        QSvgRenderer renderer(svg);
        // The expected image is drawn on the background of the same case. In the red case,
        // equality therefore also proves that none of the background shows through.
        EXPECT_TRUE(shown == RenderSvgPicture(renderer, c.size, 1.0, c.background)
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32));
    }

    // The window icons: their rendering gives the SVG's pixels at every size.
    for (const char* name : {"lumo_icon", "orvel_icon"}) {
        SCOPED_TRACE(name);
        const QIcon fromRendering =
            IconFromSvg(QStringLiteral(":/assets/%1.svg").arg(QLatin1String(name)),
                        QStringLiteral(":/rendered/%1.pixels").arg(QLatin1String(name)));
        const QIcon fromSvg =
            IconFromSvg(QStringLiteral(":/assets/%1.svg").arg(QLatin1String(name)));
        ASSERT_EQ(fromRendering.availableSizes().size(), kIconSizes.size());
        for (const int size : kIconSizes) {
            EXPECT_TRUE(fromRendering.pixmap(size).toImage() == fromSvg.pixmap(size).toImage())
                << size;
        }
    }

    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Decoding must ask for the same size and the same background value that were given here,
    // otherwise it returns nothing.
    const QByteArray file = EncodeRenderedPicture(image, 0);
    EXPECT_TRUE(DecodeRenderedPicture(file, {4, 2}, 0).has_value());
    // This is the last pixel of the 4 x 2 image, so rows that were shifted or cut short would show
    // up here.
    EXPECT_TRUE(DecodeRenderedPicture(file, {4, 2}, 0)->pixel(3, 1) == QColor(Qt::blue).rgb());
    EXPECT_FALSE(DecodeRenderedPicture(file.left(file.size() - 1), {4, 2}, 0).has_value());
    // Both sizes hold eight pixels, so the amount of data cannot tell them apart; width and height
    // have to match on their own.
    EXPECT_FALSE(DecodeRenderedPicture(file, {2, 4}, 0).has_value());
    const QByteArray onWhite = EncodeRenderedPicture(image, qRgb(255, 255, 255));
    EXPECT_FALSE(DecodeRenderedPicture(onWhite, {4, 2}, qRgb(0xef, 0xef, 0xef)).has_value());
    QByteArray otherByteOrder = file;
    // Turning round the first four bytes imitates a file written with the other byte order, which
    // must be refused instead of being shown with wrong colours.
    std::reverse(otherByteOrder.begin(), otherByteOrder.begin() + 4);
    EXPECT_FALSE(DecodeRenderedPicture(otherByteOrder, {4, 2}, 0).has_value());
}

TEST_F(WindowTest, DashboardStartsOnTheFirstNumberedPage) {
    open(ToolVariant::Dashboard, 12);
    EXPECT_EQ(window->windowTitle(), "ORVEL Configuration Tool");
    EXPECT_TRUE(c().OrvelPicture->isVisible());
    EXPECT_TRUE(c().OrvelPicture->isValid());
    EXPECT_FALSE(c().LumoImage->isVisible());
    ASSERT_EQ(c().DisplayNumberCombo->count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(c().DisplayNumberCombo->itemText(i), QStringLiteral("Display #%1").arg(i + 1));
    }
    EXPECT_EQ(c().DisplayNumberCombo->currentText(), "Display #1");
    EXPECT_EQ(label(0), kFixtureLines[0][0]);
    EXPECT_EQ(label(1), kFixtureLines[0][1]);
    // Labels 2 to 9 belong to the quadrants. On the dashboard they stay hidden and keep their
    // initial text, which shows that no page was drawn into them.
    for (int i = 2; i < 10; ++i) {
        EXPECT_FALSE(c().DisplayLbl[static_cast<std::size_t>(i)]->isVisible());
        EXPECT_EQ(label(i), "012345678901234567$$");
    }

    // Another page goes to the same two lines.
    chooseTab(c().NumberOfVars, 1);
    chooseFromList(c().DisplayNumberCombo, 2);
    EXPECT_EQ(label(0), kFixtureLines[2][0]);
    EXPECT_EQ(label(1), kFixtureLines[2][1]);
}

TEST_F(WindowTest, TypeChoicesEnableAndDisableTheDependentLists) {
    open(ToolVariant::Quadrant, 4);
    chooseTab(c().NumberOfVars, 1);

    chooseFromList(typeList(1), "Long Variable");
    // Slot 1 is the upper left and slot 3 the upper right. The long form needs the whole line, so
    // the right type list is locked but keeps its value for when the short form returns.
    EXPECT_FALSE(typeList(3)->isEnabled());
    EXPECT_EQ(typeList(3)->currentText(), "Short Variable");  // kept, only covered
    EXPECT_EQ(label(2), "OIL TEMP  000.0  C  ");
    chooseFromList(typeList(1), "Short Variable");
    EXPECT_TRUE(typeList(3)->isEnabled());
    EXPECT_EQ(label(2), kFixtureLines[0][0]);

    // The right halves never offer the long forms; the left halves offer all seven.
    typeList(2)->showPopup();
    // Seven types less the two long ones leave five.
    EXPECT_EQ(typeList(2)->count(), 5);
    EXPECT_EQ(typeList(2)->findText("Long Variable"), -1);
    EXPECT_EQ(typeList(2)->findText("Long Bargraph"), -1);
    typeList(2)->hidePopup();
    typeList(0)->showPopup();
    EXPECT_EQ(typeList(0)->count(), 7);
    // Opening refilled the list, and closing it from code leaves "Leave Blank" selected in place
    // of the stored bargraph. The checks on slot 0 further down rely on this; Escape behaves
    // differently and restores the old type.
    typeList(0)->hidePopup();

    chooseFromList(typeList(2), "Date (GMT)");
    EXPECT_FALSE(channelList(2)->isEnabled());
    EXPECT_EQ(channelList(2)->currentIndex(), 1);  // keeps its channel

    // Slot 0 showed "Leave Blank" since it was opened and closed without a choice above.
    EXPECT_EQ(typeList(0)->currentText(), "Leave Blank");
    EXPECT_EQ(label(3), "          *GMT DATE*");

    chooseTab(c().NumberOfVars, 0);  // stores the page
    const config::DisplayRecord& page = tables.DisplayTable[0];
    EXPECT_EQ(page.Slots[0].Type, config::LeaveBlank);
    EXPECT_EQ(page.Slots[2].Type, config::DateGmt);
    // A date needs no channel, yet the number is stored unchanged, so going back to a variable
    // later finds the same channel.
    EXPECT_EQ(page.Slots[2].ChannelNumber, 2);
    EXPECT_EQ(page.Slots[1].Type, config::ShortVariable);
}

TEST_F(WindowTest, PageChangesCarryTheEnabledStatesOfTheLoadedPage) {
    open(ToolVariant::Quadrant, 4);
    chooseTab(c().NumberOfVars, 1);
    chooseFromList(c().DisplayNumberCombo, 2);  // slot 1 "Long Bargraph"
    // Index 2 is the third page. Its long bargraph covers slot 3, but it still needs a channel of
    // its own, so channelList(1) stays usable.
    EXPECT_FALSE(typeList(3)->isEnabled());
    EXPECT_TRUE(channelList(1)->isEnabled());
    EXPECT_EQ(label(6), kFixtureLines[2][0]);

    chooseFromList(c().DisplayNumberCombo, 3);  // slot 1 "Date (GMT)"
    // The page before had this list locked. The states must be worked out from the page just
    // loaded, or the lock would carry over.
    EXPECT_TRUE(typeList(3)->isEnabled());
    EXPECT_FALSE(channelList(1)->isEnabled());
    // A long type stored in a right slot is named and kept.
    EXPECT_EQ(typeList(2)->count(), 1);
    EXPECT_EQ(typeList(2)->currentText(), "Long Bargraph");
    chooseFromList(c().DisplayNumberCombo, 0);
    // Leaving the page stored it. The right-hand lists never offer a long type, so this shows that
    // an untouched slot goes back as it came.
    EXPECT_EQ(tables.DisplayTable[3].Slots[2].Type, config::LongBargraph);
    // The other quadrants' labels keep what they showed.
    EXPECT_EQ(label(6), kFixtureLines[2][0]);
    EXPECT_EQ(label(8), kFixtureLines[3][0]);
}

TEST_F(WindowTest, DescriptionBoxesAreCleanedWhenTheyLoseFocus) {
    open(ToolVariant::Quadrant, 4);
    struct Case {
        int box;
        const char* typed;
        const char* cleaned;
    };
    // The cases run one after another in the same window, so the last text of each box stays. The
    // preview checks after the loop build on these leftovers: "Oil temp", "rpm", "deg" and 0
    // decimal places.
    const Case cases[] = {
        {3, "7", "4"},
        {3, "4.9", "4"},
        {3, "2.5", "2"},
        {3, "-1", "0"},
        {3, "abc", "0"},
        {3, "", "0"},
        {0, " Oil-Temp! ", "OilTemp "},
        {1, "rpm", "rpm"},
        {2, "deg C", "deg"},
        {0, "Oil temp", "Oil temp"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        typeInto(desc(k.box), QString::fromLatin1(k.typed));
        // The cleaning runs when the box loses the focus, so the text must not be checked before
        // this step.
        leaveBox(c().PolyCoeffsTxt[0]);
        EXPECT_EQ(desc(k.box)->text(), QString::fromLatin1(k.cleaned));
    }
    // The preview follows the boxes of the channel in the editor before anything is stored:
    // abbreviation "rpm" and units "deg" for channel A, 0 decimal places.
    EXPECT_EQ(label(2), "RPM 00000 RPM 00000 ");
    typeInto(desc(3), "3");
    leaveBox(c().PolyCoeffsTxt[0]);
    // The number keeps its five characters: with three decimal places "00000" becomes "0.000". The
    // right half belongs to channel B and does not change.
    EXPECT_EQ(label(2), "RPM 0.000 RPM 00000 ");
    typeInto(desc(1), "fue");
    leaveBox(c().PolyCoeffsTxt[0]);
    EXPECT_EQ(label(2), "FUE 0.000 RPM 00000 ");
    // The lower left slot shows the same channel, so its bargraph takes the new abbreviation too.
    EXPECT_EQ(label(3), "FUE $$$$$ *GMT TIME*");
    EXPECT_EQ(tables.ChannelTable[0].ChannelAbbreviation, "oil");  // not stored yet
}

TEST_F(WindowTest, TabChangeStoresTheEditsAndShowsTheRepairedValues) {
    open(ToolVariant::Quadrant, 4);
    typeInto(c().PolyCoeffsTxt[0], "123456");
    typeInto(c().PolyCoeffsTxt[1], "2,5");
    typeInto(c().AlarmValueTxt[1], "500");  // low above high: both alarms become 0
    // The tab change stores the boxes, runs the checks on the tables and loads the boxes again.
    // That is why 123456 comes back as 100000, "2,5" as "2.5", and the low alarm of 500 against
    // the high one of 150 as two zeros.
    chooseTab(c().NumberOfVars, 1);
    EXPECT_EQ(tables.ChannelTable[0].PolyCoeffs[0], 100000.0);
    EXPECT_EQ(tables.ChannelTable[0].PolyCoeffs[1], 2.5);
    EXPECT_EQ(c().PolyCoeffsTxt[0]->text(), "100000");
    EXPECT_EQ(c().PolyCoeffsTxt[1]->text(), "2.5");
    EXPECT_EQ(c().AlarmValueTxt[0]->text(), "0");
    EXPECT_EQ(c().AlarmValueTxt[1]->text(), "0");
}

TEST_F(WindowTest, ChannelListShowsRenamedChannelWhenOpened) {
    open(ToolVariant::Quadrant, 4);
    typeInto(desc(0), "Fuel");
    leaveBox(c().PolyCoeffsTxt[0]);
    // Leaving the box does not touch the entries of the closed list; they are made anew when it
    // opens.
    EXPECT_EQ(c().ChannelNumberCmbo->itemText(0), "Analogue 1 : \"Oil temp\"");
    c().ChannelNumberCmbo->showPopup();
    EXPECT_EQ(c().ChannelNumberCmbo->itemText(0), "Analogue 1 : \"Fuel    \"");
    // Refilling a pick list clears its selection, so the channel being edited has to be selected
    // again.
    EXPECT_EQ(c().ChannelNumberCmbo->currentIndex(), 0);
    c().ChannelNumberCmbo->hidePopup();
    chooseFromList(c().ChannelNumberCmbo, 1);
    EXPECT_EQ(desc(0)->text(), "Engine  ");
    EXPECT_EQ(c().InputName->text(), "RPM input");
}

TEST_F(WindowTest, ChoosingFromAClosedListByKeyboardKeepsTheEdits) {
    open(ToolVariant::Quadrant, 4);
    typeInto(desc(0), "Fuel");
    c().ChannelNumberCmbo->setFocus();
    // On a closed list the index has already moved when the window hears of the choice. The edits
    // must still go to the previous channel, row 0, and not to the one now selected.
    QTest::keyClick(c().ChannelNumberCmbo, Qt::Key_Down);
    EXPECT_EQ(c().ChannelNumberCmbo->currentIndex(), 1);
    EXPECT_EQ(desc(0)->text(), "Engine  ");
    EXPECT_EQ(tables.ChannelTable[0].ChannelName, "Fuel    ");

    chooseTab(c().NumberOfVars, 1);
    chooseFromList(typeList(1), "Long Variable");
    c().DisplayNumberCombo->setFocus();
    QTest::keyClick(c().DisplayNumberCombo, Qt::Key_Down);
    EXPECT_EQ(c().DisplayNumberCombo->currentIndex(), 1);
    // The same holds for pages: the type chosen on the first page must land in record 0 although
    // the list already stands on entry 1.
    EXPECT_EQ(tables.DisplayTable[0].Slots[1].Type, config::LongVariable);
    EXPECT_EQ(label(4), "FUEL      000.0  C  ");  // channel A now carries the stored name
}

TEST_F(WindowTest, SaveWritesTheStoredAndCheckedTablesAndImportGivesThemBack) {
    open(ToolVariant::Quadrant, 4);
    const QString path = tempPath("Dash.dat");
    {  // an older, longer file is replaced whole
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Far longer than the 247 bytes of the new file, so any remains of the old content would
        // show in the size check.
        old.write(QByteArray(5000, 'x'));
    }
    typeInto(c().PolyCoeffsTxt[0], "123456");
    // The button click runs the whole command before it returns, so the path must be queued
    // beforehand.
    dialogs.files.push_back(path);
    QTest::mouseClick(c().SaveConfigBtn, Qt::LeftButton);

    ASSERT_EQ(dialogs.fileDialogs.size(), 1U);
    const auto& save = dialogs.fileDialogs[0];
    EXPECT_EQ(save.kind, UserDialogs::FileDialogSettings::Kind::Save);
    EXPECT_EQ(save.title, "Save a dashboard configuration file");
    EXPECT_EQ(save.proposedName, "Dash.dat");
    EXPECT_FALSE(save.mustExist);
    ASSERT_EQ(save.filter.size(), 2);
    EXPECT_EQ(save.filter[0].description, "Dashboard config files (*.dat )");
    EXPECT_EQ(save.filter[0].pattern, "*.dat");
    EXPECT_EQ(save.filter[1].description, "Show All Files (*.*)");
    EXPECT_EQ(save.filter[1].pattern, "*.*");
    EXPECT_TRUE(dialogs.messages.empty());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // That is 2 + 201 + 44 = 247 bytes: 67 for each of three channels, 11 for each of four pages
    // and 2 outside the records. One of those two comes before the first channel, hence the 1 in
    // the offset below.
    ASSERT_EQ(bytes.size(), 2 + 67 * 3 + 11 * 4);
    // The first coefficient of the first channel, 100000 in the file's number format.
    EXPECT_EQ(bytes.mid(1 + 2, 4), QByteArray::fromHex("4350008F"));
    EXPECT_EQ(c().PolyCoeffsTxt[0]->text(), "123456");  // shown until the next load

    const config::ConfigTables saved = tables;
    // Edit a channel and a page and store them, then import the saved file.
    typeInto(desc(0), "Changed");
    chooseTab(c().NumberOfVars, 1);
    chooseFromList(c().DisplayNumberCombo, 2);
    chooseFromList(typeList(0), "Time (GMT)");
    chooseFromList(c().DisplayNumberCombo, 3);
    // Both edits are stored by now, the name by the tab change and the type by the page change.
    // Without a difference here, the comparison after the import would prove nothing.
    ASSERT_NE(tables, saved);

    dialogs.files.push_back(path);
    QTest::mouseClick(c().ImportBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.fileDialogs.size(), 2U);
    const auto& import = dialogs.fileDialogs[1];
    EXPECT_EQ(import.kind, UserDialogs::FileDialogSettings::Kind::Open);
    EXPECT_EQ(import.title, "Import a dashboard configuration file");
    EXPECT_TRUE(import.proposedName.isEmpty());
    EXPECT_TRUE(import.mustExist);
    EXPECT_EQ(import.filter.size(), 2);
    EXPECT_TRUE(dialogs.messages.empty());

    EXPECT_EQ(tables, saved);
    EXPECT_EQ(c().DisplayNumberCombo->currentText(), "Quadrant #1, top left");
    // The first quadrant is selected after the import, yet the third, which was edited above, must
    // be drawn again from the file as well.
    EXPECT_EQ(label(6), kFixtureLines[2][0]);
    EXPECT_EQ(label(7), kFixtureLines[2][1]);
    EXPECT_EQ(desc(0)->text(), "Oil temp");
}

// The file does not say which unit it is for: a file of the other unit imports what fits, and
// the window says what it left out or as it was, naming the unit the file is for.
TEST_F(WindowTest, ImportOfTheOtherUnitsFileSaysWhatDidNotFit) {
    struct Case {
        ToolVariant tool;
        std::size_t toolPages;
        std::size_t filePages;
        const char* says;
    };
    const Case cases[] = {
        {ToolVariant::Quadrant, 4, 7,
         "The file holds 7 display pages, as a file for the two-line dashboard display does; the "
         "quadrant display unit has 4. Pages 5 to 7 of the file were not imported."},
        {ToolVariant::Dashboard, 7, 4,
         "The file holds 4 display pages, as a file for the quadrant display unit does; the "
         "two-line dashboard display has 7. Pages 5 to 7 keep what they held."},
        {ToolVariant::Dashboard, 7, 7, nullptr},
    };
    // This name hides the fixture's c(), which is why the button is reached through this->c()
    // below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filePages);
        config::ConfigTables other = FixtureTables(c.filePages);
        config::Bytes image;
        config::BuildConfigFile(other, image);
        const QString path = tempPath(QStringLiteral("other.dat"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()),
                   static_cast<qsizetype>(image.size()));
        // Closing flushes the data. The QFile object lives until the end of this round, and the
        // window reads the file before that.
        file.close();

        if (window) {
            // Closes the window of the previous case with its quit question answered. It must then
            // be destroyed before the dialogs and tables it works with are replaced.
            TearDown();
            window.reset();
        }
        dialogs = ScriptedDialogs();
        open(c.tool, c.toolPages);
        dialogs.files.push_back(path);
        QTest::mouseClick(this->c().ImportBtn, Qt::LeftButton);
        // A null text marks equal page counts, where nothing was left out and so no message is
        // due.
        if (c.says == nullptr) {
            EXPECT_TRUE(dialogs.messages.empty());
            continue;
        }
        ASSERT_EQ(dialogs.messages.size(), 1U);
        EXPECT_EQ(dialogs.messages[0].title, "Import Configuration File");
        EXPECT_EQ(dialogs.messages[0].text,
                  QDir::toNativeSeparators(path) + "\n\n" + QString::fromLatin1(c.says));
        // The tool's number of pages wins in both directions: seven pages read into four leave
        // four, and four read into seven leave seven.
        EXPECT_EQ(tables.DisplayTable.size(), c.toolPages);
    }
}

TEST_F(WindowTest, DamagedImportShowsTheCorruptDataMessageAndChangesNothing) {
    open(ToolVariant::Dashboard, 2);
    // A file this tool wrote, with the second channel record's checksum spoiled.
    config::ConfigTables other = tables;
    // The first record stays valid and now differs from the tables. If records were copied before
    // the whole file was checked, "Other" would appear in them.
    other.ChannelTable[0].ChannelName = "Other   ";
    config::Bytes image;
    config::BuildConfigFile(other, image);
    // One leading byte and the first record of 67 put the second record at 68, and its last byte
    // is 66 further on, at 134. Adding 1 changes any byte value, as 255 wraps to 0.
    image[1 + 67 + 66] = static_cast<std::uint8_t>(image[1 + 67 + 66] + 1);
    const QString path = tempPath("damaged.dat");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    }
    typeInto(c().PolyCoeffsTxt[2], "7");
    // Taken after the typing, which has not reached the tables, so the comparison also shows that
    // a failed import does not store the boxes.
    const config::ConfigTables before = tables;

    dialogs.files.push_back(path);
    QTest::mouseClick(c().ImportBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_EQ(dialogs.messages[0].text, "The data file maybe corrupt, cannot extract information");
    EXPECT_EQ(dialogs.messages[0].title, "Corrupt data");
    EXPECT_EQ(dialogs.messages[0].icon, UserDialogs::Icon::Information);
    EXPECT_EQ(tables, before);
    EXPECT_EQ(c().PolyCoeffsTxt[2]->text(), "7");  // the typed edit is still there
    EXPECT_EQ(desc(0)->text(), "Oil temp");

    // An empty file is damaged too.
    const QString empty = tempPath("empty.dat");
    {
        QFile file(empty);
        // Opening for writing is enough to create the file with no bytes in it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    dialogs.files.push_back(empty);
    QTest::mouseClick(c().ImportBtn, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages.size(), 2U);
    EXPECT_EQ(tables, before);
}

TEST_F(WindowTest, CancelledDialogsDoNothing) {
    open(ToolVariant::Quadrant, 4);
    typeInto(c().PolyCoeffsTxt[0], "3");
    // An empty path stands for a cancelled dialog.
    dialogs.files.push_back(QString());
    QTest::mouseClick(c().ImportBtn, Qt::LeftButton);
    EXPECT_EQ(c().PolyCoeffsTxt[0]->text(), "3");
    // The typed 3 is not in the table: import does not store the boxes before it asks for a file,
    // whereas save does.
    EXPECT_EQ(tables.ChannelTable[0].PolyCoeffs[0], 0.0);

    dialogs.files.push_back(QString());
    QTest::mouseClick(c().SaveConfigBtn, Qt::LeftButton);
    EXPECT_EQ(dialogs.fileDialogs.size(), 2U);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(tables.ChannelTable[0].PolyCoeffs[0], 3.0);  // the save stored first
    EXPECT_EQ(label(2), kFixtureLines[0][0]);
}

TEST_F(WindowTest, FailedSaveOrReadNamesTheFileAndLeavesEverythingAsItWas) {
    open(ToolVariant::Quadrant, 4);
    // The folder is never created, so the write has to fail. The checks below make sure that the
    // save does not create the file either.
    const QString missingFolder = tempPath("no such folder/Dash.dat");
    dialogs.files.push_back(missingFolder);
    QTest::mouseClick(c().SaveConfigBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1U);
    // Messages show paths with the platform's separators, so the expected path is converted in the
    // same way.
    EXPECT_TRUE(dialogs.messages[0].text.contains(QDir::toNativeSeparators(missingFolder)));
    EXPECT_FALSE(QFile::exists(missingFolder));

    // A folder in place of a file: the folder is left alone.
    dialogs.files.push_back(dir.path());
    QTest::mouseClick(c().SaveConfigBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 2U);
    EXPECT_TRUE(dialogs.messages[1].text.contains(QDir::toNativeSeparators(dir.path())));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());

    const config::ConfigTables before = tables;
    const QString vanished = tempPath("vanished.dat");
    // No file of this name was made, which stands for one that disappears between being chosen and
    // being read.
    dialogs.files.push_back(vanished);
    QTest::mouseClick(c().ImportBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 3U);
    EXPECT_TRUE(dialogs.messages[2].text.contains(QDir::toNativeSeparators(vanished)));
    EXPECT_EQ(tables, before);
    EXPECT_EQ(label(2), kFixtureLines[0][0]);
}

// Save and import share the programs' one file rule: a link chosen in the dialog stays a link
// and the file it names gets the configuration; a file larger than any configuration is refused
// unread, with the reason.
TEST_F(WindowTest, SaveThroughALinkKeepsItAndAnOversizedImportIsRefused) {
    open(ToolVariant::Quadrant, 4);
    const QString target = tempPath("car7.dat");
    const QString link = tempPath("current.dat");
    // The target does not exist yet, so the link points at nothing. Saving has to create the file
    // it names instead of putting an ordinary file in the link's place.
    ASSERT_TRUE(QFile::link(target, link));
    dialogs.files.push_back(link);
    QTest::mouseClick(c().SaveConfigBtn, Qt::LeftButton);
    ASSERT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_GT(QFileInfo(target).size(), 0);

    QFile big(tempPath("big.dat"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Growing the file with resize() makes it one byte larger than the limit without having to
    // write its content.
    ASSERT_TRUE(big.resize(static_cast<qint64>(config::kMaxConfigFileSize) + 1));
    big.close();
    const config::ConfigTables before = tables;
    dialogs.files.push_back(big.fileName());
    QTest::mouseClick(c().ImportBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("larger than any configuration")));
    EXPECT_EQ(tables, before);
}

TEST_F(WindowTest, QuitQuestionNoKeepsTheWindowYesClosesIt) {
    open(ToolVariant::Quadrant, 4);
    typeInto(c().PolyCoeffsTxt[0], "42");
    dialogs.answers.push_back(false);
    window->close();
    ASSERT_EQ(dialogs.questions.size(), 1U);
    EXPECT_EQ(dialogs.questions[0].title, "Quit now");
    EXPECT_EQ(dialogs.questions[0].text, "Are you sure you wish to quit?");
    // After a no, the window stays open and the typed text is still in its box.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(c().PolyCoeffsTxt[0]->text(), "42");

    dialogs.answers.push_back(true);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(tables.ChannelTable[0].PolyCoeffs[0], 0.0);  // nothing saved on the way out
    // Already closed, so it is removed here and TearDown does not close it a second time.
    window.reset();
}

TEST_F(WindowTest, QuadrantsBeyondAShortTableShowBlankAndRowsBeyondFourAreKept) {
    open(ToolVariant::Quadrant, 3);
    // With three pages the fourth quadrant, labels 8 and 9, has no record and shows two lines of
    // 20 spaces.
    EXPECT_EQ(label(8), QString(20, ' '));
    EXPECT_EQ(label(9), QString(20, ' '));
    EXPECT_EQ(label(6), kFixtureLines[2][0]);
    chooseTab(c().NumberOfVars, 1);
    chooseFromList(c().DisplayNumberCombo, 3);
    for (int k = 0; k < 4; ++k) {
        // With no record behind the quadrant there is nothing to edit, so all of its lists are
        // locked. Choosing a quadrant that has a record must unlock them again.
        EXPECT_FALSE(typeList(k)->isEnabled());
        EXPECT_FALSE(channelList(k)->isEnabled());
    }
    chooseFromList(c().DisplayNumberCombo, 0);
    EXPECT_TRUE(typeList(1)->isEnabled());
    // Visiting the fourth quadrant and leaving it stored nothing and added no record.
    EXPECT_EQ(tables.DisplayTable.size(), 3U);
    window.reset();

    tables = FixtureTables(6);
    const config::DisplayRecord fifth = tables.DisplayTable[4];
    window = std::make_unique<frmMainConfig>(tables, ToolVariant::Quadrant, dialogs);
    // The list offers four of the six rows. The other two cannot be reached in the window, yet
    // they must still be written to the file: 2 + 201 + 66 = 269 bytes.
    EXPECT_EQ(window->controls().DisplayNumberCombo->count(), 4);
    const QString path = tempPath("six.dat");
    dialogs.files.push_back(path);
    QTest::mouseClick(window->controls().SaveConfigBtn, Qt::LeftButton);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 2 + 67 * 3 + 11 * 6);
    EXPECT_EQ(tables.DisplayTable[4], fifth);
}

}  // namespace

namespace {

TEST_F(WindowTest, EveryLoadShowsTheNumberBoxesFromTheirFirstCharacter) {
    open(ToolVariant::Quadrant, 4);
    // Written straight into the table. The window shows another channel at this point and reads
    // this value when channel 2 is chosen.
    tables.ChannelTable[1].PolyCoeffs[2] = -12345.678;  // wider than its box
    const auto expectStart = [this] {
        // QLineEdit puts the cursor at the end when text is set and scrolls to it, so a long
        // number would show only its tail. Position 0 keeps the sign and the first digits in view.
        for (QLineEdit* box : c().PolyCoeffsTxt) {
            EXPECT_EQ(box->cursorPosition(), 0) << box->text().toStdString();
        }
        for (QLineEdit* box : c().AlarmValueTxt) {
            EXPECT_EQ(box->cursorPosition(), 0) << box->text().toStdString();
        }
        EXPECT_EQ(desc(3)->cursorPosition(), 0);
    };
    {
        // The trace lasts until the end of its block, so each call of expectStart reports its own
        // step when it fails.
        SCOPED_TRACE("start-up");
        expectStart();
    }
    chooseFromList(c().ChannelNumberCmbo, 1);
    ASSERT_EQ(c().PolyCoeffsTxt[2]->text(), "-12345.678");
    {
        SCOPED_TRACE("channel chosen");
        expectStart();
    }
    // Typing leaves the cursor at the end. The tab change loads the boxes again and has to set it
    // back.
    typeInto(c().PolyCoeffsTxt[0], "123456");
    chooseTab(c().NumberOfVars, 1);
    SCOPED_TRACE("tab chosen");
    expectStart();
}

TEST_F(WindowTest, EscapeInAnOpenTypeListChangesNothing) {
    open(ToolVariant::Quadrant, 4);
    chooseTab(c().NumberOfVars, 1);
    chooseFromList(typeList(1), "Long Variable");
    ASSERT_FALSE(typeList(3)->isEnabled());
    const QString upper = label(2);

    typeList(1)->showPopup();
    // Opening filled the list with all seven types, so Escape has to bring back the earlier choice
    // and not just close the list.
    EXPECT_EQ(typeList(1)->count(), 7);
    QTest::keyClick(typeList(1)->view(), Qt::Key_Escape);
    EXPECT_FALSE(typeList(1)->isOpen());
    EXPECT_EQ(typeList(1)->currentText(), "Long Variable");
    EXPECT_FALSE(typeList(3)->isEnabled());
    EXPECT_EQ(label(2), upper);

    // A date slot keeps its channel list disabled.
    chooseFromList(typeList(2), "Date (GMT)");
    typeList(2)->showPopup();
    QTest::keyClick(typeList(2)->view(), Qt::Key_Escape);
    EXPECT_EQ(typeList(2)->currentText(), "Date (GMT)");
    EXPECT_FALSE(channelList(2)->isEnabled());

    chooseTab(c().NumberOfVars, 0);  // stores the page
    // Checks the stored record as well as the text shown, so a list that only looks restored would
    // be found out.
    EXPECT_EQ(tables.DisplayTable[0].Slots[1].Type, config::LongVariable);
    EXPECT_EQ(tables.DisplayTable[0].Slots[2].Type, config::DateGmt);
}

TEST_F(WindowTest, FileDialogsOpenInTheFolderUsedLast) {
    open(ToolVariant::Dashboard, 2);
    // A second folder is needed to tell "used last" from "used first".
    QDir(dir.path()).mkdir("other");
    const QString saved = tempPath("Dash.dat");
    dialogs.files.push_back(saved);
    QTest::mouseClick(c().SaveConfigBtn, Qt::LeftButton);
    dialogs.files.push_back(QString());  // cancelled: the folder stays
    QTest::mouseClick(c().ImportBtn, Qt::LeftButton);
    // The import must succeed for its folder to be remembered, so a real configuration file is put
    // there.
    ASSERT_TRUE(QFile::copy(saved, tempPath("other/Copy.dat")));
    dialogs.files.push_back(tempPath("other/Copy.dat"));
    QTest::mouseClick(c().ImportBtn, Qt::LeftButton);
    dialogs.files.push_back(QString());
    QTest::mouseClick(c().SaveConfigBtn, Qt::LeftButton);

    // Four dialogs: a save, a cancelled import, an import from "other" and a cancelled save. Each
    // opens in the folder left by the last completed one, so the third still shows the first
    // folder and only the fourth shows "other".
    ASSERT_EQ(dialogs.fileDialogs.size(), 4U);
    EXPECT_TRUE(dialogs.fileDialogs[0].folder.isEmpty());  // where the system opens
    EXPECT_EQ(dialogs.fileDialogs[1].folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(dialogs.fileDialogs[2].folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(dialogs.fileDialogs[3].folder, QDir(tempPath("other")).absolutePath());
    // The proposed name does not follow the import of Copy.dat.
    EXPECT_EQ(dialogs.fileDialogs[3].proposedName, "Dash.dat");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, CtrlSSavesAndCtrlOImportsAsTheButtonsDo) {
    open(ToolVariant::Quadrant, 4);
    const QString path = tempPath("Dash.dat");
    // Typed into a box that still has the focus: the save cleans it first, as a click on the
    // button does.
    typeInto(desc(3), "7");
    dialogs.files.push_back(path);
    // Sent to the box, not to the window, so the shortcut has to work while a child control has
    // the focus.
    QTest::keyClick(desc(3), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.fileDialogs.size(), 1U);
    EXPECT_EQ(dialogs.fileDialogs[0].kind, UserDialogs::FileDialogSettings::Kind::Save);
    EXPECT_EQ(desc(3)->text(), "4");
    EXPECT_EQ(tables.ChannelTable[0].DecimalPlaces, 4);
    EXPECT_EQ(QFileInfo(path).size(), 2 + 67 * 3 + 11 * 4);

    const config::ConfigTables saved = tables;
    typeInto(c().PolyCoeffsTxt[0], "9");
    // The tab change stores the 9, which gives the import something to undo.
    chooseTab(c().NumberOfVars, 1);
    ASSERT_NE(tables, saved);
    dialogs.files.push_back(path);
    // This time the key goes to a list on the second tab, so the shortcut is not tied to one kind
    // of control or one tab.
    QTest::keyClick(typeList(1), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(dialogs.fileDialogs.size(), 2U);
    EXPECT_EQ(dialogs.fileDialogs[1].kind, UserDialogs::FileDialogSettings::Kind::Open);
    EXPECT_EQ(tables, saved);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, AClickOnAQuadrantOfThePreviewSelectsIt) {
    open(ToolVariant::Quadrant, 4);
    chooseTab(c().NumberOfVars, 1);
    chooseFromList(typeList(0), "Time (GMT)");  // an edit of quadrant 1, not stored yet

    // On a label of quadrant 3, then on the screen between the lines of quadrant 4.
    QTest::mouseClick(c().DisplayLbl[7], Qt::LeftButton);
    EXPECT_EQ(c().DisplayNumberCombo->currentText(), "Quadrant #3, top right");
    // The third page has its long bargraph in slot 1, so the lists now show that page and not just
    // its name.
    EXPECT_EQ(typeList(1)->currentText(), "Long Bargraph");
    EXPECT_EQ(tables.DisplayTable[0].Slots[0].Type, config::TimeGmt);  // the edit is kept
    EXPECT_EQ(label(6), kFixtureLines[2][0]);

    // The middle of the two joined label areas lies between the lines, where the click meets the
    // picture itself. The labels and the picture share a parent, so mapFromParent gives the point
    // in the picture's own coordinates.
    const QRect lower = c().DisplayLbl[8]->geometry().united(c().DisplayLbl[9]->geometry());
    const QPoint between = c().LumoImage->mapFromParent(lower.center());
    QTest::mouseClick(c().LumoImage, Qt::LeftButton, {}, between);
    EXPECT_EQ(c().DisplayNumberCombo->currentText(), "Quadrant #4, bottom right");

    // One label for each quadrant, with upper and lower lines mixed. Label n belongs to quadrant
    // (n - 2) / 2 + 1 in whole numbers, so label 5 gives 3 / 2 + 1 = 2.
    const struct {
        int label;
        const char* quadrant;
    } cases[] = {{2, "Quadrant #1, top left"},
                 {5, "Quadrant #2, bottom left"},
                 {6, "Quadrant #3, top right"},
                 {9, "Quadrant #4, bottom right"}};
    for (const auto& k : cases) {
        QTest::mouseClick(c().DisplayLbl[static_cast<std::size_t>(k.label)], Qt::LeftButton);
        EXPECT_EQ(c().DisplayNumberCombo->currentText(), k.quadrant);
    }
}

TEST_F(WindowTest, CaptionsUseTheWindowsFontAndShowTheirWholeText) {
    open(ToolVariant::Quadrant, 4);
    for (const QLabel* caption : c().MiscLabel) {
        // The array can have empty places, which hold no label to check.
        if (caption == nullptr) {
            continue;
        }
        SCOPED_TRACE(caption->text().toStdString());
        EXPECT_EQ(caption->font(), window->font());
        // A text wider than its label would be cut off, so the width is measured with the font
        // that the label really uses.
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width());
    }
}

}  // namespace
