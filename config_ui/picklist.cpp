// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/picklist.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWheelEvent>

namespace config_ui {

PickList::PickList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // QComboBox raises activated() for every user choice, from the open list as well as from
    // the keyboard or the wheel on the closed one; programmatic changes do not raise it.
    connect(this, &QComboBox::activated, this, &PickList::onActivated);
}

PickList::State PickList::state() const {
    State state;
    for (int i = 0; i < count(); ++i) {
        state.entries << itemText(i);
    }
    state.index = currentIndex();
    return state;
}

bool PickList::eventFilter(QObject* watched, QEvent* event) {
    // The popup closes on Escape while the key is offered as a shortcut, before it arrives.
    const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (key && watched == view() && m_open &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        hidePopup();
        emit dismissed();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void PickList::select(int index) {
    setCurrentIndex(index);
    emit clicked();
}

void PickList::setEntries(const QStringList& entries) {
    const QSignalBlocker blocker(this);
    // Loading a page refills every list with what it mostly holds already: the same entries
    // are kept (making them anew costs start-up time), only the selection goes.
    bool same = count() == entries.size();
    for (int i = 0; same && i < count(); ++i) {
        same = itemText(i) == entries[i];
    }
    if (!same) {
        QComboBox::clear();
        addItems(entries);
    }
    // QComboBox selects the first entry added to an empty list; a refilled list selects none.
    setCurrentIndex(-1);
}

void PickList::clearEntries() {
    const QSignalBlocker blocker(this);
    QComboBox::clear();
}

void PickList::showPopup() {
    emit droppedDown();
    m_open = true;
    // Made when the list first opens (view() makes the popup, which costs a window's start-up
    // time for every list); installed after the popup's own filter, so it sees keys first.
    if (!m_viewFiltered) {
        view()->installEventFilter(this);
        m_viewFiltered = true;
    }
    QComboBox::showPopup();
}

void PickList::hidePopup() {
    QComboBox::hidePopup();
    m_open = false;
}

void PickList::keyPressEvent(QKeyEvent* event) {
    m_inClosedInput = !m_open;
    m_indexBeforeInput = currentIndex();
    QComboBox::keyPressEvent(event);
    m_inClosedInput = false;
}

void PickList::wheelEvent(QWheelEvent* event) {
    m_inClosedInput = !m_open;
    m_indexBeforeInput = currentIndex();
    QComboBox::wheelEvent(event);
    m_inClosedInput = false;
}

void PickList::onActivated(int index) {
    if (m_inClosedInput && index != m_indexBeforeInput) {
        emit closedChoice(m_indexBeforeInput);
    }
    emit clicked();
}

}  // namespace config_ui
