// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor window fed by the simulated unit over a real pseudo-terminal: the demo's way in
// (port dialog, "Connect"), a clean line that loses no byte, and a noisy one it recovers from.
#include "live/port/commsetup.h"
#include "live/port/messagebox.h"
#include "live/port/portselection.h"
#include "live_ui/demounit.h"
#include "live_ui/monitordisplay.h"
#include "live_ui/startmodule.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>

namespace monitor {
namespace {

constexpr int kRows = (kLastShownSlot - kFirstShownSlot + 1) + kAnalogueCount;

// Every value row of the window: DataOutputLbl 8..23, then DataAnal 0..15.
std::array<QLabel*, kRows> valueRows(const MonitorDisplay& window) {
    std::array<QLabel*, kRows> rows{};
    int i = 0;
    for (int s = kFirstShownSlot; s <= kLastShownSlot; ++s) {
        rows[static_cast<std::size_t>(i++)] =
            window.findChild<QLabel*>(QStringLiteral("DataOutputLbl%1").arg(s));
    }
    for (int k = 0; k < kAnalogueCount; ++k) {
        rows[static_cast<std::size_t>(i++)] =
            window.findChild<QLabel*>(QStringLiteral("DataAnal%1").arg(k));
    }
    return rows;
}

// Whether row i shows a quantity that moves with the car all the time. The time pulse and the
// lap beacon are flags that stand still for most of a second or a lap.
bool moves(int row) {
    const int slot = kFirstShownSlot + row;
    return slot != 17 && slot != 18;
}

// The texts each row has shown while the window ran on its own timer.
struct Watch {
    std::array<std::set<QString>, kRows> texts;

    void look(const std::array<QLabel*, kRows>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) texts[i].insert(rows[i]->text());
    }
    // Every row left "n/a", and every moving row showed at least two values besides.
    [[nodiscard]] bool allMoved() const {
        for (int i = 0; i < kRows; ++i) {
            const auto& seen = texts[static_cast<std::size_t>(i)];
            const auto shown = seen.size() - seen.count(QStringLiteral("n/a"));
            if (shown < (moves(i) ? 2U : 1U)) return false;
        }
        return true;
    }
    [[nodiscard]] QString stillRows() const {
        QString names;
        for (int i = 0; i < kRows; ++i) {
            const auto& seen = texts[static_cast<std::size_t>(i)];
            if (seen.size() - seen.count(QStringLiteral("n/a")) < (moves(i) ? 2U : 1U)) {
                names += QStringLiteral(" %1").arg(i);
            }
        }
        return names;
    }
};

// Runs the event loop, looking at the rows every few milliseconds, until `enough` says so or
// `limitMs` has passed (a limit, not a measurement).
template <typename Enough>
void watchWindow(const MonitorDisplay& window, Watch& watch, int limitMs, Enough enough) {
    const auto rows = valueRows(window);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs && !enough()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        watch.look(rows);
        QTest::qSleep(5);
    }
}

class DemoTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::vector<QString> m_messages;
    live::ScopedMessageBoxHandler m_boxes{
        [this](QWidget*, const QString&, const QString& text) { m_messages.push_back(text); }};
};

TEST_F(DemoTest, ConnectToTheSimulatedUnitShowsMovingValuesWithNoByteSkipped) {
    DemoUnit unit;
    ASSERT_TRUE(unit.start()) << unit.error().toStdString();
    EXPECT_TRUE(unit.device().toolTip.contains(QStringLiteral("simulated data acquisition unit")));

    // The program's own start with --demo --connect: the simulated unit is listed after the
    // system's ports, chosen, and "Connect" is pressed once the dialog is shown.
    StartOptions options;
    options.extraDevices.append(unit.device());
    options.preferredDevice = unit.device().path;
    options.connectAtOnce = true;
    options.beforeConnect = [&unit] { unit.discardUnread(); };
    const QPointer<live::CommSetup> dialog = StartModule(options);
    ASSERT_FALSE(dialog.isNull());
    const std::optional<live::SerialDevice> chosen = dialog->ports().device(dialog->selectedPort());
    ASSERT_TRUE(chosen.has_value()) << "more than 16 serial ports here: the demo is not listed";
    EXPECT_EQ(chosen->path, unit.device().path);
    EXPECT_EQ(chosen->toolTip, unit.device().toolTip);

    MonitorDisplay* window = nullptr;
    QElapsedTimer clock;
    clock.start();
    while (window == nullptr && clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<MonitorDisplay*>(widget); found && found->isVisible()) {
                window = found;
            }
        }
    }
    ASSERT_NE(window, nullptr) << "no monitor window after Connect";
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_EQ(live::SelectedPortSpeed, "115200");
    EXPECT_EQ(window->port().devicePath(), unit.device().path);
    ASSERT_TRUE(window->connected());

    // Some two seconds of the stream (about 1400 messages a second).
    constexpr std::uint64_t kEnoughMessages = 3000;
    Watch watch;
    watchWindow(*window, watch, 6000, [&] {
        return watch.allMoved() && window->model().messageCount() >= kEnoughMessages;
    });
    EXPECT_TRUE(watch.allMoved()) << "rows that did not move:" << watch.stillRows().toStdString();
    EXPECT_GE(window->model().messageCount(), kEnoughMessages);
    EXPECT_EQ(window->model().skippedBytes(), 0U);
    EXPECT_EQ(unit.report().bytesDamaged, 0U);
}

TEST_F(DemoTest, NoisyLineIsResynchronisedAndTheValuesGoOnMoving) {
    sim::UnitSettings settings;
    settings.seed = 5;
    settings.noiseRate = 0.01;
    DemoUnit unit(settings);
    ASSERT_TRUE(unit.start()) << unit.error().toStdString();
    live::SelectedPortNumber = 1;
    live::SelectedPortSpeed = QStringLiteral("115200");
    unit.discardUnread();
    auto window = std::make_unique<MonitorDisplay>(live::SerialPortMap({unit.device()}));
    ASSERT_TRUE(window->Load());

    // Until the scanner has had to skip damaged bytes...
    Watch before;
    watchWindow(*window, before, 3000, [&] { return window->model().skippedBytes() > 0; });
    const std::uint64_t skipped = window->model().skippedBytes();
    EXPECT_GT(skipped, 0U);
    EXPECT_GT(unit.report().bytesDamaged, 0U);
    // ...and after: every row still comes back to life, from the state left behind.
    const std::uint64_t messages = window->model().messageCount();
    Watch after;
    after.look(valueRows(*window));
    watchWindow(*window, after, 3000, [&] {
        for (int i = 0; i < kRows; ++i) {
            if (moves(i) && after.texts[static_cast<std::size_t>(i)].size() < 3) return false;
        }
        return true;
    });
    for (int i = 0; i < kRows; ++i) {
        if (moves(i)) {
            EXPECT_GE(after.texts[static_cast<std::size_t>(i)].size(), 3U) << "row " << i;
        }
    }
    EXPECT_GT(window->model().messageCount(), messages + 100);
    EXPECT_TRUE(window->connected());
    EXPECT_TRUE(m_messages.empty());
}

}  // namespace
}  // namespace monitor
