// SPDX-License-Identifier: GPL-3.0-or-later
// The pick list's two events: Click on every choice, DropDown before the list opens.

#include "config_ui/picklist.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>
#include <vector>

#include "config_ui/tests/windowdriver.h"

namespace {

using namespace config_ui;

// Writes PickList's signals down as strings in the order they arrive, so one comparison checks the
// number, order and content of the events. Each test builds a list, attaches a Recorder and then
// drives the list from code, by keys, by wheel or through its popup. A Recorder hears only what
// happens after it is built, so its place in a test decides which set-up events count.
struct Recorder {
    explicit Recorder(PickList& list) {
        QObject::connect(&list, &PickList::clicked, &receiver, [this, &list] {
            events.push_back("click " + std::to_string(list.currentIndex()));
        });
        QObject::connect(&list, &PickList::droppedDown, &receiver, [this, &list] {
            events.push_back("drop " + std::to_string(list.count()));
        });
        QObject::connect(&list, &PickList::closedChoice, &receiver, [this](int previous) {
            events.push_back("closed from " + std::to_string(previous));
        });
    }
    std::vector<std::string> events;
    QObject receiver;  // ends the connections when the recorder goes, before the list may
};

// Qt's own change signal stays silent when the same index is set again, so the second select(1)
// shows that clicked does not depend on a change. Refilling and clearing raise nothing.
TEST(PickListTest, SelectingFromCodeRaisesClickEvenWithoutAChange) {
    PickList list;
    Recorder recorder(list);
    list.setEntries({"a", "b", "c"});
    EXPECT_EQ(list.currentIndex(), -1);  // a refilled list selects nothing
    list.select(1);
    list.select(1);
    list.clearEntries();
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"click 1", "click 1"}));
}

TEST(PickListTest, OpeningRaisesDropDownFirstAndItsEntriesAreShown) {
    PickList list;
    list.setEntries({"one"});
    list.select(0);
    list.show();
    // Attached after select(0), so that this click is not among the expected events.
    Recorder recorder(list);
    // The DropDown handler refills the list before the user sees it.
    QObject::connect(&list, &PickList::droppedDown, &list, [&list] {
        // The recorder was connected first and therefore still counts one entry ("drop 1"). This
        // refill then gives "click 0", and the user's choice gives "click 2".
        list.setEntries({"x", "y", "z"});
        list.select(0);
    });
    chooseFromList(&list, 2);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"drop 1", "click 0", "click 2"}));
    EXPECT_EQ(list.currentText(), "z");
    EXPECT_FALSE(list.isOpen());
}

TEST(PickListTest, KeyboardAndWheelOnTheClosedListReportThePreviousEntry) {
    PickList list;
    list.setEntries({"a", "b", "c"});
    list.select(0);
    list.show();
    Recorder recorder(list);
    // The previous index is reported before the click, and by the time of the click the list
    // already stands on the new entry.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Up);  // already first: nothing chosen
    // A vertical delta of -120 is one wheel notch towards the user, which moves from entry 0 to
    // entry 1.
    QWheelEvent wheel(QPointF(5, 5), list.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&list, &wheel);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"closed from 0", "click 1", "closed from 1", "click 0",
                                        "closed from 0", "click 1"}));
}

TEST(PickListTest, EscapeClosesTheOpenListAsDismissed) {
    PickList list;
    list.setEntries({"a", "b"});
    list.select(1);
    list.show();
    Recorder recorder(list);
    // Using the recorder's receiver as context ends this connection together with the others.
    QObject::connect(&list, &PickList::dismissed, &recorder.receiver,
                     [&recorder] { recorder.events.push_back("dismissed"); });
    list.showPopup();
    QTest::keyClick(list.view(), Qt::Key_Escape);
    EXPECT_FALSE(list.isOpen());
    EXPECT_FALSE(list.view()->isVisible());
    // Closing the list without a choice in any other way is not a dismissal.
    list.showPopup();
    // Closing from code adds only the second "drop 2", with no "dismissed" after it.
    list.hidePopup();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"drop 2", "dismissed", "drop 2"}));
    EXPECT_EQ(list.currentIndex(), 1);
}

}  // namespace
