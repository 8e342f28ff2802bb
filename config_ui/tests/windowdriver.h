// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Driving the editor window as a user does, and a scripted stand-in for its dialogs.

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <deque>
#include <vector>

#include "config/tables.h"
#include "config_ui/picklist.h"
#include "config_ui/userdialogs.h"

namespace config_ui {

// Records every message, question and file dialog; answers from its scripts (No and Cancel
// when a script runs out).
class ScriptedDialogs : public UserDialogs {
  public:
    struct Message {
        QString title;
        QString text;
        Icon icon = Icon::None;
    };

    void showMessage(QWidget*, const QString& title, const QString& text, Icon icon) override {
        messages.push_back({title, text, icon});
    }
    bool askYesNo(QWidget*, const QString& title, const QString& text) override {
        questions.push_back({title, text, Icon::None});
        if (answers.empty()) {
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString chooseFile(QWidget*, const FileDialogSettings& settings) override {
        fileDialogs.push_back(settings);
        if (files.empty()) {
            return {};
        }
        const QString file = files.front();
        files.pop_front();
        return file;
    }

    std::vector<Message> messages;
    std::vector<Message> questions;
    std::vector<FileDialogSettings> fileDialogs;
    std::deque<bool> answers;
    std::deque<QString> files;  // an empty text is a cancelled dialog
};

// Opens the list (its DropDown runs first) and picks an entry with the keyboard.
inline void chooseFromList(PickList* list, int row) {
    list->showPopup();
    QAbstractItemView* view = list->view();
    view->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

inline int rowOf(const PickList* list, const QString& text) {
    return list->findText(text);
}

inline void chooseFromList(PickList* list, const QString& text) {
    list->showPopup();  // the DropDown may refill the list: look for the entry afterwards
    const int row = rowOf(list, text);
    QAbstractItemView* view = list->view();
    view->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// Opens the list and closes it again without choosing.
inline void openAndClose(PickList* list) {
    list->showPopup();
    list->hidePopup();
}

// Replaces a box's text by typing, as a user who selected all of it.
inline void typeInto(QLineEdit* box, const QString& text) {
    box->setFocus(Qt::MouseFocusReason);
    box->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(box, text);
    }
}

// Moves the keyboard focus out of a box to another control.
inline void leaveBox(QWidget* next) {
    next->setFocus(Qt::MouseFocusReason);
}

inline void chooseTab(QTabWidget* tabs, int index) {
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

}  // namespace config_ui
