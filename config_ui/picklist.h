// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pick-only drop-down list with the two events the editor window is built on:
// - clicked(): raised after every choice, by the user or by the program. select() raises it
//   even when the index does not change, so a handler that sets a list's selection runs that
//   list's Click handler before it continues.
// - droppedDown(): raised when the list is opened, before its entries are shown, so the
//   handler may refill the list.
// A choice made on the closed list (arrow keys, letters, mouse wheel) raises
// closedChoice(previousIndex) just before clicked(), so the window can store what the
// previously shown entry was editing before the new one is loaded.
// Escape on the open list closes it and raises dismissed(), so the handler of droppedDown()
// can undo what it changed.

#include <QComboBox>
#include <QStringList>

namespace config_ui {

class PickList : public QComboBox {
    Q_OBJECT

  public:
    explicit PickList(QWidget* parent = nullptr);

    // Copies of the entries and the selection, as droppedDown() found them.
    struct State {
        QStringList entries;
        int index = -1;
    };
    [[nodiscard]] State state() const;

    // Sets the selection (-1: none) and raises clicked(), as a user's choice would.
    void select(int index);
    // Replaces the entries; nothing is selected afterwards and no event is raised.
    void setEntries(const QStringList& entries);
    // Removes every entry; nothing is selected and no event is raised.
    void clearEntries();

    void showPopup() override;
    void hidePopup() override;
    [[nodiscard]] bool isOpen() const { return m_open; }

  signals:
    void clicked();
    void droppedDown();
    void closedChoice(int previousIndex);
    void dismissed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void onActivated(int index);

    bool m_open = false;
    bool m_inClosedInput = false;  // a key or wheel event on the closed list is being handled
    int m_indexBeforeInput = -1;   // selection when that event began
    bool m_viewFiltered = false;   // the popup's list passes its events through eventFilter
};

}  // namespace config_ui
