// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layout of the editor window: every control at its place from the layout tables (given in
// twips), with its initial text, for both variants (both pictures and all ten preview labels
// are made; the start-up shows those of the variant).

#include <QWidget>

#include "config/tables.h"
#include "config_ui/editorcontrols.h"

namespace config_ui {

// Sets the window's size, font and icon and makes its controls as its children.
[[nodiscard]] EditorControls BuildEditorControls(QWidget& window, config::ToolVariant variant);

}  // namespace config_ui
