// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save and import commands: the file dialog, the file image of the tables, and the file
// itself. The window stores its controls before a save and shows the tables after an import.

#include <QString>

#include "config/configfile.h"
#include "config/tables.h"
#include "config_ui/userdialogs.h"

class QWidget;

namespace config_ui {

class FileCommands {
  public:
    FileCommands(config::ConfigTables& tables, UserDialogs& dialogs);

    [[nodiscard]] static UserDialogs::FileDialogSettings saveDialogSettings();
    [[nodiscard]] static UserDialogs::FileDialogSettings importDialogSettings();

    // Asks for a file name and writes the checked tables to it; a failure is shown with the
    // file's name and the reason. Nothing happens when the dialog is cancelled.
    void save(QWidget* parent);
    // Asks for a file and applies it to the tables, then runs the checks. False when nothing
    // was applied: cancelled, unreadable (shown with the file's name and the reason) or
    // damaged (the corrupt-data message).
    [[nodiscard]] bool import(QWidget* parent);
    // After an import into the tables of `variant`: what it left out or as it was, when the
    // file did not fit them (a file of the other unit); empty otherwise.
    [[nodiscard]] QString importNote(config::ToolVariant variant) const;

  private:
    // The dialog with the folder used last, which the chosen path then becomes.
    [[nodiscard]] QString chooseFile(QWidget* parent, UserDialogs::FileDialogSettings settings);

    config::ConfigTables& m_tables;
    UserDialogs& m_dialogs;
    config::ImportFit m_lastImport;  // of the last applied import
    QString m_lastPath;              // its file
    QString m_lastFolder;  // of the last file chosen in either dialog, within this run; empty: none
};

}  // namespace config_ui
