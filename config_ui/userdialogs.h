// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the editor window speaks to the user outside its own controls: message boxes
// and the file dialog. The window calls this interface; the program installs QtUserDialogs,
// tests install a scripted one that records the texts and gives the answers.

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace config_ui {

class UserDialogs {
  public:
    enum class Icon { None, Information, Warning };

    // One choice of a file dialog's filter: "Show All Files (*.*)" with the pattern "*.*".
    struct FilterChoice {
        QString description;
        QString pattern;
    };

    struct FileDialogSettings {
        enum class Kind { Save, Open };
        Kind kind = Kind::Open;
        QString title;
        QString proposedName;  // empty: nothing proposed
        QList<FilterChoice> filter;
        bool mustExist = false;  // the chosen file must exist (open dialog)
        QString folder;          // empty: where the system's dialog opens by default
    };

    virtual ~UserDialogs() = default;

    // A message box with an OK button.
    virtual void showMessage(QWidget* parent, const QString& title, const QString& text,
                             Icon icon) = 0;
    // A message box with Yes and No buttons and no icon; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // A modal file dialog; the chosen path, or an empty text when the user cancelled.
    virtual QString chooseFile(QWidget* parent, const FileDialogSettings& settings) = 0;
};

class QtUserDialogs : public UserDialogs {
  public:
    void showMessage(QWidget* parent, const QString& title, const QString& text,
                     Icon icon) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    QString chooseFile(QWidget* parent, const FileDialogSettings& settings) override;
};

// The filter choices as one line each, in the form the file dialog shows them.
[[nodiscard]] QStringList FilterLines(const QList<UserDialogs::FilterChoice>& filter);

// Sets up a file dialog as the settings say: kind, title, filter choices, must-exist and the
// proposed name.
void PrepareFileDialog(QFileDialog& dialog, const UserDialogs::FileDialogSettings& settings);

}  // namespace config_ui
