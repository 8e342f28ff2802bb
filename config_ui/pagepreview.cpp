// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/pagepreview.h"

#include <QLineEdit>

#include "config/conversions.h"
#include "config_ui/picklist.h"
#include "config_ui/tabletext.h"
#include "dashpreview/dotmatrixlabel.h"
#include "dashpreview/preview.h"
#include "dashpreview/svgpicture.h"

namespace config_ui {

namespace {
// Draws the selected page's two lines from the current state of the controls, and finds which
// quadrant lies under a point. render() collects up to four slots, has ComposePreview turn them
// into an upper and a lower line, and writes these to the label pair of the variant or quadrant.
// Nothing is kept between calls, so each change needs a new render(). quadrantAt() reads the label
// positions, so it follows the layout.
constexpr int kQuadrants = 4;
}  // namespace

PagePreview::PagePreview(const config::ConfigTables& tables, config::ToolVariant variant,
                         const EditorControls& controls)
    : m_tables(tables), m_variant(variant), m_c(controls) {}

void PagePreview::render() {
    dashpreview::PageSlots page;
    const int editorChannel = m_c.ChannelNumberCmbo->currentIndex();
    for (std::size_t k = 0; k < 4; ++k) {
        const int channel = m_c.VariableToDisplay[k]->currentIndex();
        const PickList& typeList = *m_c.DisplayTypeCombo[k];
        if (channel < 0 || typeList.currentIndex() < 0) {
            continue;  // ten spaces
        }
        dashpreview::SlotInput input;
        input.type = config::DisplayTypeFromName(FromQ(typeList.currentText()));
        if (channel == editorChannel) {
            // The channel in the editor: its boxes, so that edits show before they are stored.
            input.channel.name = FromQ(m_c.ChannelDescTxt[0]->text());
            input.channel.abbreviation = FromQ(m_c.ChannelDescTxt[1]->text());
            input.channel.units = FromQ(m_c.ChannelDescTxt[2]->text());
            // The box holds text and needs converting, while the table record below is copied as
            // it is.
            input.channel.decimalPlaces =
                config::TextToNumber(FromQ(m_c.ChannelDescTxt[3]->text()));
        } else if (static_cast<std::size_t>(channel) < m_tables.ChannelTable.size()) {
            const auto& record = m_tables.ChannelTable[static_cast<std::size_t>(channel)];
            input.channel.name = record.ChannelName;
            input.channel.abbreviation = record.ChannelAbbreviation;
            input.channel.units = record.ChannelUnits;
            input.channel.decimalPlaces = record.DecimalPlaces;
        } else {
            // An index beyond the table leaves the slot blank, like a slot without a selection.
            continue;
        }
        page[k] = input;
    }
    const dashpreview::PreviewLines lines = dashpreview::ComposePreview(page);

    std::size_t upper = 0;
    std::size_t lower = 1;
    if (m_variant == config::ToolVariant::Quadrant) {
        const int q = m_c.DisplayNumberCombo->currentIndex();
        if (q < 0 || q >= kQuadrants) {
            // With no valid quadrant the labels keep their earlier texts.
            return;
        }
        upper = static_cast<std::size_t>(dashpreview::UpperQuadrantLabel(q));
        lower = static_cast<std::size_t>(dashpreview::LowerQuadrantLabel(q));
    }
    m_c.DisplayLbl[upper]->setText(ToQ(lines.upper));
    m_c.DisplayLbl[lower]->setText(ToQ(lines.lower));
}

std::optional<int> PagePreview::quadrantAt(QPoint point) const {
    if (!m_c.LumoImage->isVisible() || !m_c.LumoImage->geometry().contains(point)) {
        return std::nullopt;
    }
    // Labels 2q+2 and 2q+3 show quadrant q: 2..5 the left column, 6..9 the right one.
    const int rightColumn = m_c.DisplayLbl[6]->x();
    // Label 3 is the lower line of quadrant 0 and label 4 the upper line of quadrant 1. With a
    // bottom of 100 and a top of 120 the border is 110: y = 110 still counts as upper, 111 as
    // lower.
    const int middle = (m_c.DisplayLbl[3]->geometry().bottom() + m_c.DisplayLbl[4]->y()) / 2;
    const bool left = point.x() < rightColumn;
    const bool upper = point.y() <= middle;
    // Quadrants are numbered down the left column, then down the right: a point at lower right
    // gives 2 + 1 = 3.
    return (left ? 0 : 2) + (upper ? 0 : 1);
}

}  // namespace config_ui
