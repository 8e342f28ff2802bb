// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display editor ("Configure display screens" tab): the page half of the window's load and
// store, the type lists and the rules that enable and disable lists. Slot k of a page has the
// channel list VariableToDisplay(k) and the type list DisplayTypeCombo(k).

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

#include "config/tables.h"
#include "config_ui/editorcontrols.h"
#include "config_ui/picklist.h"

namespace config_ui {

class DisplayEditor : public QObject {
    Q_OBJECT

  public:
    DisplayEditor(config::ConfigTables& tables, config::ToolVariant variant,
                  const EditorControls& controls);

    // DisplayRecord `page` into the slot lists, each channel list refilled with `entries`; a
    // quadrant beyond a short table shows blank, disabled lists.
    void load(int page, const QStringList& entries);
    // The slot lists into DisplayRecord `page`; the caller runs the checks.
    void store(int page);

    // Refills type list k with the names allowed in slot k; selects nothing.
    void FillTypeList(int k);
    // Clears the list, adds the one entry and selects it (which runs the list's Click).
    static void SetSingleComboItem(PickList& list, const QString& text);

  signals:
    // A slot's type or channel was chosen: the preview follows the lists.
    void previewNeeded();

  private:
    void typeChosen(int k);  // Click of DisplayTypeCombo(k)
    [[nodiscard]] bool validPage(int index) const;

    config::ConfigTables& m_tables;
    const config::ToolVariant m_variant;
    const EditorControls& m_c;
    // Each type list as it was when last opened, given back when it is closed with Escape.
    std::array<PickList::State, 4> m_beforeOpen{};
};

}  // namespace config_ui
