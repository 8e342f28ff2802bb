// SPDX-License-Identifier: GPL-3.0-or-later
#include "dashpreview/unitscreen.h"

#include "config/checks.h"
#include "config/configfile.h"
#include "config/defaults.h"
#include "dashpreview/dotmatrixlabel.h"
#include "dashpreview/svgpicture.h"
#include "qtsupport/twips.h"

// The unit pictures of the dashpreview library; a static library registers them explicitly.
static void initDashpreviewResources() {
    // The macro declares a function of the global namespace and so cannot be used inside another
    // one; this is why the function stands outside dashpreview.
    Q_INIT_RESOURCE(dashpreview);
}

namespace dashpreview {

using qtsupport::TwipsRect;

// Every control becomes a child of `parent`, directly or through the dashboard picture, and is
// deleted with it; the returned struct holds plain pointers that are valid only as long. The
// resources are registered first, because the pictures name them by path.
UnitScreenControls BuildUnitScreens(QWidget& parent, const QString& quadrantRendered,
                                    const QString& dashboardRendered) {
    initDashpreviewResources();
    UnitScreenControls c;
    c.LumoImage =
        new SvgPicture(QStringLiteral(":/assets/quadrant_screen.svg"), quadrantRendered, &parent);
    c.LumoImage->setGeometry(TwipsRect(0, 240, 9495, 2535));
    c.OrvelPicture =
        new SvgPicture(QStringLiteral(":/assets/dashboard_panel.svg"), dashboardRendered, &parent);
    c.OrvelPicture->setGeometry(TwipsRect(120, 240, 9015, 2655));

    const QString ruler = QStringLiteral("012345678901234567$$");  // one unit line: 20 characters
    const QColor panelLit(0x12, 0x24, 0x10);
    const QColor panelDark(0x12, 0x30, 0x10, 26);
    for (int i = 0; i < 2; ++i) {
        // The dashboard's labels are children of its picture, so their places count from its
        // corner and they move and hide with it. The second starts 360 twips below the first
        // though each is 495 high, so they overlap by 135.
        auto* label = new DotMatrixLabel(18.0, c.OrvelPicture);
        label->setGeometry(TwipsRect(1920, i == 0 ? 960 : 1320, 5295, 495));
        label->setDotColours(panelLit, panelDark);
        label->setText(ruler);
        c.DisplayLbl[static_cast<std::size_t>(i)] = label;
    }
    // Labels 2..5 form the left column and 6..9 the right. Label 7 takes kTops[(7 - 2) % 4] = 840
    // in the right column, which makes it the lower line of quadrant 2.
    constexpr std::array<int, 4> kTops{480, 840, 1320, 1680};
    for (int i = 2; i < 10; ++i) {
        auto* label = new DotMatrixLabel(14.25, &parent);
        const int left = i < 6 ? 480 : 5040;
        label->setGeometry(
            TwipsRect(left, kTops[static_cast<std::size_t>((i - 2) % 4)], 4575, 255));
        label->setText(ruler);
        c.DisplayLbl[static_cast<std::size_t>(i)] = label;
    }
    return c;
}

// Both units are built and the other one is hidden, so the pointers in controls() are set for
// either variant.
UnitScreen::UnitScreen(config::ToolVariant variant, QWidget* parent)
    : QWidget(parent), m_variant(variant), m_c(BuildUnitScreens(*this)) {
    const bool quadrant = variant == config::ToolVariant::Quadrant;
    // Only the unit's own picture and lines, moved up to the widget's top edge.
    const int top = qtsupport::TwipsToPixels(240);
    (quadrant ? static_cast<QWidget*>(m_c.OrvelPicture) : m_c.LumoImage)->hide();
    // Starts at 2 because labels 0 and 1 move along with the dashboard picture, their parent.
    for (std::size_t i = 2; i < m_c.DisplayLbl.size(); ++i) {
        if (!quadrant) m_c.DisplayLbl[i]->hide();
        m_c.DisplayLbl[i]->move(m_c.DisplayLbl[i]->pos() - QPoint(0, top));
    }
    for (SvgPicture* picture : {m_c.LumoImage, m_c.OrvelPicture}) {
        picture->move(picture->pos() - QPoint(0, top));
    }
    // Read after the move above. QRect's right() and bottom() are the last pixels inside, hence
    // the + 1. The size counts from the widget's own corner, so the dashboard picture keeps its
    // left offset as a margin.
    const QRect shown = quadrant ? m_c.LumoImage->geometry() : m_c.OrvelPicture->geometry();
    setFixedSize(shown.right() + 1, shown.bottom() + 1);
    for (DotMatrixLabel* label : m_c.DisplayLbl) label->setText({});
}

// In the quadrant variant a q outside 0..3 changes nothing. The dashboard writes labels 0 and 1
// whatever q is.
void UnitScreen::setLines(int q, const ValueLines& lines) {
    int upper = 0;
    if (m_variant == config::ToolVariant::Quadrant) {
        if (q < 0 || q > 3) return;
        upper = UpperQuadrantLabel(q);
    }
    DotMatrixLabel* up = m_c.DisplayLbl[static_cast<std::size_t>(upper)];
    DotMatrixLabel* down = m_c.DisplayLbl[static_cast<std::size_t>(upper + 1)];
    // Latin-1 turns each byte into exactly one character, even above 0x7f, so the marks stay in
    // step with the text they belong to.
    up->setText(QString::fromLatin1(lines.lines.upper.data(),
                                    static_cast<qsizetype>(lines.lines.upper.size())));
    down->setText(QString::fromLatin1(lines.lines.lower.data(),
                                      static_cast<qsizetype>(lines.lines.lower.size())));
    up->setMarks(QString::fromLatin1(lines.upperMarks.data(),
                                     static_cast<qsizetype>(lines.upperMarks.size())));
    down->setMarks(QString::fromLatin1(lines.lowerMarks.data(),
                                       static_cast<qsizetype>(lines.lowerMarks.size())));
}

PageSlots SlotsOfPage(const config::ConfigTables& tables, int page) {
    PageSlots shown;
    if (page < 0 || static_cast<std::size_t>(page) >= tables.DisplayTable.size()) return shown;
    const config::DisplayRecord& record = tables.DisplayTable[static_cast<std::size_t>(page)];
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const config::DisplaySlot& slot = record.Slots[k];
        const int index = config::FindChannelIndex(tables, slot.ChannelNumber);
        // Leaves the slot without a value, which is composed as blanks; this holds whatever the
        // slot's type, even for one that shows no channel text.
        if (index < 0) continue;
        const config::ChannelRecord& channel = tables.ChannelTable[static_cast<std::size_t>(index)];
        shown[k] = SlotInput{slot.Type,
                             {channel.ChannelName, channel.ChannelAbbreviation,
                              channel.ChannelUnits, static_cast<double>(channel.DecimalPlaces)}};
    }
    return shown;
}

std::optional<UnitConfiguration> ConfigurationOfFile(std::string_view bytes, bool csv) {
    UnitConfiguration unit;
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
    std::optional<config::ConfigFileContents> contents;
    if (!csv) {
        contents = config::ReadConfigFile(image);
        if (!contents) return std::nullopt;
        // Must be settled before the tables are filled, because the variant chooses the default
        // display file below. A CSV skips this block and keeps the struct's initial Quadrant.
        unit.variant = contents->Pages.size() == 4 ? config::ToolVariant::Quadrant
                                                   : config::ToolVariant::Dashboard;
    }
    unit.tables.ChannelTable = config::ParseChannelFile(
        csv ? bytes : config::BuiltInDefaultFile(config::kChannelFileName));
    unit.tables.DisplayTable = config::ParseDisplayFile(
        config::BuiltInDefaultFile(config::DefaultDisplayFileName(unit.variant)));
    config::CheckAllChannels(unit.tables);
    // A CSV leaves `contents` empty, so nothing is extracted for it: its bytes have already served
    // as the channel file.
    if (contents &&
        config::ExtractConfigFile(unit.tables, image) == config::ExtractResult::Corrupt) {
        return std::nullopt;
    }
    // Run again because the import may have changed the channels since the first pass.
    config::CheckAllChannels(unit.tables);
    return unit;
}

}  // namespace dashpreview
