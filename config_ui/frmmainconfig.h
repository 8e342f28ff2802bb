// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one window of the configuration tool: a channel editor, a display page editor, a preview
// of the page in the look of the unit, and the save and import commands. The window holds no
// copy of the data: the selections of its lists are indices into the tables it edits.
//
// Three routines carry everything between controls and tables: LoadControlsFromTables (tables
// to controls, then the preview), StoreControlsToTables (controls to tables, then the checks)
// and RenderPreview. Stores happen when ChannelNumberCmbo or DisplayNumberCombo is opened (or
// chosen from while closed), when a quadrant is clicked, when a tab is chosen, and at the start
// of a save. The window wires this cascade; its parts do the work: BuildEditorControls
// (controllayout.h) makes the controls, ChannelEditor and DisplayEditor carry the two halves of
// a load and a store, PagePreview draws the preview and FileCommands saves and imports.

#include <QString>
#include <QWidget>

#include "config/tables.h"
#include "config_ui/channeleditor.h"
#include "config_ui/displayeditor.h"
#include "config_ui/editorcontrols.h"
#include "config_ui/filecommands.h"
#include "config_ui/pagepreview.h"
#include "config_ui/userdialogs.h"

class QPushButton;

namespace config_ui {

class PickList;

class frmMainConfig : public QWidget {
    Q_OBJECT

  public:
    using Controls = EditorControls;

    // Runs the start-up sequence: the tables must hold at least one record each.
    frmMainConfig(config::ConfigTables& tables, config::ToolVariant variant, UserDialogs& dialogs,
                  QWidget* parent = nullptr);

    [[nodiscard]] const Controls& controls() const { return m_c; }
    [[nodiscard]] config::ToolVariant variant() const { return m_variant; }

    void LoadControlsFromTables();
    void StoreControlsToTables();
    void RenderPreview();
    // Refills type list k with the names allowed in slot k; selects nothing.
    void FillTypeList(int k);
    // Clears the list, adds the one entry and selects it (which runs the list's Click).
    static void SetSingleComboItem(PickList& list, const QString& text);

    // The save and import commands (Click of SaveConfigBtn and ImportBtn).
    void saveConfiguration();
    void importConfiguration();

    [[nodiscard]] static QString caption(config::ToolVariant variant);
    [[nodiscard]] static UserDialogs::FileDialogSettings saveDialogSettings();
    [[nodiscard]] static UserDialogs::FileDialogSettings importDialogSettings();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // LumoConfig: a click on a quadrant of the screen picture selects that quadrant.
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void connectHandlers();
    void startUp();

    void storeControls(int channel, int page);
    void rebuildChannelList();  // DropDown of ChannelNumberCmbo
    void showAllQuadrants();
    void selectQuadrant(int q);
    // Ctrl+S and Ctrl+O: the focus moves to the button, as with a click, then it is pressed.
    void pressButton(QPushButton* button);

    config::ConfigTables& m_tables;
    const config::ToolVariant m_variant;
    UserDialogs& m_dialogs;
    const Controls m_c;
    ChannelEditor m_channels;
    DisplayEditor m_display;
    PagePreview m_preview;
    FileCommands m_files;
    bool m_loading = false;  // inside LoadControlsFromTables: the preview waits for its end
};

}  // namespace config_ui
