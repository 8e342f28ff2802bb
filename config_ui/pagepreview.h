// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview of the page selected in the display editor, drawn into the preview labels over
// the unit's picture: the slot lists and the type lists say what each slot shows, the channel
// editor's boxes give the texts of the channel in the editor (so edits show before they are
// stored), the ChannelTable those of every other channel.

#include <QPoint>
#include <optional>

#include "config/tables.h"
#include "config_ui/editorcontrols.h"

namespace config_ui {

class PagePreview {
  public:
    PagePreview(const config::ConfigTables& tables, config::ToolVariant variant,
                const EditorControls& controls);

    // Writes the two lines of the selected page: in the quadrant variant into the selected
    // quadrant's labels (nothing when no quadrant is selected), else into DisplayLbl(0), (1).
    void render();

    // The quadrant (0..3, the index in DisplayNumberCombo) shown at `point` (window
    // coordinates) on the quadrant screen picture: the picture is split between the two label
    // columns and midway between the upper and the lower quadrants' lines. Nothing outside it.
    [[nodiscard]] std::optional<int> quadrantAt(QPoint point) const;

  private:
    const config::ConfigTables& m_tables;
    const config::ToolVariant m_variant;
    const EditorControls& m_c;
};

}  // namespace config_ui
