// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up: the port dialog is a dialog of the program, owned by the (still hidden) monitor
// window; "Cancel" ends the program; the value font.
#include "live_ui/startmodule.h"
#include "live/port/commsetup.h"
#include "live/port/messagebox.h"
#include "live_ui/monitordisplay.h"
#include "testsupport/ptypair.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace monitor {
namespace {

// Starts the program with a test device as its preferred port and presses the port dialog's
// buttons from code. SetUp makes the device and puts its path into the options that the tests hand
// to StartModule, which returns the dialog alone, so the monitor window is looked up among the
// top-level widgets. One test opens the port and finds that window shown and connected, another
// cancels and finds the event loop ended and both windows deleted. The value font is checked
// without any window.
class StartModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_pty = std::make_unique<live::testing::PtyPair>(m_dir.filePath("ttyUSB0"));
        m_options.extraDevices.append({m_pty->path(), QStringLiteral("test unit")});
        m_options.preferredDevice = m_pty->path();
    }
    // No event loop runs here, so deletions posted on closing are delivered by hand; a window left
    // over could be found by monitorWindow() in the next test.
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static MonitorDisplay* monitorWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<MonitorDisplay*>(widget)) return found;
        }
        return nullptr;
    }

    // Declared before m_pty, so destroyed after it: the directory outlives the device made in it.
    QTemporaryDir m_dir;
    std::unique_ptr<live::testing::PtyPair> m_pty;
    StartOptions m_options;
    live::ScopedMessageBoxHandler m_boxes{[](QWidget*, const QString&, const QString&) {}};
};

TEST_F(StartModuleTest, PortDialogIsADialogOfTheMonitorWindow) {
    const QPointer<live::CommSetup> dialog = StartModule(m_options);
    ASSERT_FALSE(dialog.isNull());
    MonitorDisplay* window = monitorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());  // shown only by "Connect"
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowType(), Qt::Dialog);
    EXPECT_EQ(dialog->parentWidget(), window);
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window->windowHandle());

    dialog->findChild<QPushButton*>(QStringLiteral("OpenPort"))->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->connected());
    EXPECT_EQ(window->port().devicePath(), m_pty->path());
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
}

TEST_F(StartModuleTest, CancelEndsTheProgram) {
    const QPointer<live::CommSetup> dialog = StartModule(m_options);
    const QPointer<MonitorDisplay> window = monitorWindow();
    ASSERT_FALSE(window.isNull());
    bool timedOut = false;
    // Queued, because an exit requested before exec() runs would have no effect.
    QTimer::singleShot(0, dialog,
                       [&] { dialog->findChild<QPushButton*>(QStringLiteral("Cancel"))->click(); });
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut) << "the program did not end";
    // Deferred deletions still pending after exec() are delivered before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(dialog.isNull());
}

TEST(ValueFont, MsSansSerifWhereInstalledElseTheSystemSansSerif) {
    EXPECT_EQ(ValueFontFamily({"DejaVu Sans", "MS Sans Serif"}, "DejaVu Sans"), "MS Sans Serif");
    // Found whatever its case, but returned in the fixed spelling.
    EXPECT_EQ(ValueFontFamily({"ms sans serif"}, "Noto Sans"), "MS Sans Serif");
    EXPECT_EQ(ValueFontFamily({"DejaVu Sans", "Liberation Sans"}, "Noto Sans"), "Noto Sans");
}

}  // namespace
}  // namespace monitor
