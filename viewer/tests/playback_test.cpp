// SPDX-License-Identifier: GPL-3.0-or-later
// Playback: the position worked out from a monotonic clock (speeds, pauses, seeks, the end),
// the plots' range following the cursor, and the tool bar driving the window's cursor, so
// that the plots, the readout, the track map and the Display dock move with it.
#include "viewer/playbackclock.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>
#include <vector>

#include "config/defaults.h"
#include "dashpreview/dotmatrixlabel.h"
#include "plot/ticks.h"
#include "trackviews/trackmappanel.h"
#include "trackviews/trackmapview.h"
#include "viewer/circuitviews.h"
#include "viewer/displayview.h"
#include "viewer/engineeringviews.h"
#include "viewer/playbackcontrol.h"
#include "viewer/readoutpanel.h"
#include "viewer/sessiondocument.h"
#include "viewer/tests/fixtures.h"

namespace {

using viewer::PlaybackClock;
// Stands for a speed or seek nobody can act on, and for "no cursor" in the range test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Op { Play, Pause, Seek, Speed, Bounds };
// One call on the clock. Play and Pause ignore `value`, so the tables put 0 there.
struct Step {
    Op op;
    double value;  // Seek: seconds; Speed: speed; Bounds: the end (the start stays 0)
    double at;     // clock seconds
};

// Rounds instead of truncating, so that a decimal time such as 12.3 s cannot land a nanosecond
// short.
PlaybackClock::Nanoseconds Ns(double seconds) {
    return static_cast<PlaybackClock::Nanoseconds>(std::llround(seconds * 1e9));
}

// The clock is handed its time with every call, so the cases run without waiting and give the same
// result on a busy machine. Each case gets a fresh clock, applies its steps and reads the state
// once.
TEST(PlaybackClock, PositionFollowsTheClockTheSpeedAndTheBounds) {
    struct Case {
        const char* name;
        std::vector<Step> steps;  // after setBounds(0, 100) at clock 5 s
        // May lie before the last step: played from 20 at clock 10 and read at 9, the position is
        // still 20, not 19.
        double at;                // clock seconds at which the position is read
        double position;
        bool playing;
        // Separate from `playing`: from 98, 5 s of playing would give 103, so the position is held
        // at 100 and `ended` turns true, while the clock still counts as playing.
        bool ended;
    };
    // The position is what was reached at the last change plus the clock time since then
    // multiplied by the speed. With play at 10, 4x at 12 and a read at 13, that is 2 s at 1x plus
    // 1 s at 4x, which is 6. Multiplying all 3 s by 4 would give 12.
    const Case cases[] = {
        {"paused: no time passes", {}, 50, 0, false, false},
        {"1x", {{Op::Play, 0, 10}}, 12.5, 2.5, true, false},
        {"16x", {{Op::Speed, 16, 5}, {Op::Play, 0, 10}}, 12.5, 40, true, false},
        {"0.25x", {{Op::Speed, 0.25, 5}, {Op::Play, 0, 10}}, 18, 2, true, false},
        {"a speed changed while playing counts from the position reached",
         {{Op::Play, 0, 10}, {Op::Speed, 4, 12}},
         13,
         6,
         true,
         false},
        {"a speed beyond 16x is 16x",
         {{Op::Speed, 100, 5}, {Op::Play, 0, 10}},
         11,
         16,
         true,
         false},
        {"a speed below 0.25x is 0.25x",
         {{Op::Speed, 0, 5}, {Op::Play, 0, 10}},
         14,
         1,
         true,
         false},
        {"NaN leaves the speed",
         {{Op::Speed, 2, 5}, {Op::Speed, kNaN, 5}, {Op::Play, 0, 10}},
         11,
         2,
         true,
         false},
        {"a pause holds the position",
         {{Op::Play, 0, 10}, {Op::Pause, 0, 13}},
         60,
         3,
         false,
         false},
        {"play after a pause goes on from there",
         {{Op::Play, 0, 10}, {Op::Pause, 0, 13}, {Op::Play, 0, 20}},
         21,
         4,
         true,
         false},
        {"a seek while playing goes on from there",
         {{Op::Play, 0, 10}, {Op::Seek, 50, 11}},
         13,
         52,
         true,
         false},
        {"a seek before the start is the start", {{Op::Seek, -5, 6}}, 7, 0, false, false},
        {"a seek beyond the end is the end", {{Op::Seek, 250, 6}}, 7, 100, false, false},
        {"a seek to NaN is ignored", {{Op::Seek, 30, 6}, {Op::Seek, kNaN, 7}}, 8, 30, false, false},
        {"playing stops at the end", {{Op::Seek, 98, 6}, {Op::Play, 0, 10}}, 15, 100, true, true},
        {"play at the end starts from the start",
         {{Op::Seek, 100, 6}, {Op::Play, 0, 10}},
         11,
         1,
         true,
         false},
        {"a clock read before the last change counts as no time",
         {{Op::Seek, 20, 6}, {Op::Play, 0, 10}},
         9,
         20,
         true,
         false},
        {"narrower bounds keep the position within",
         {{Op::Seek, 80, 6}, {Op::Bounds, 50, 7}},
         8,
         50,
         false,
         false},
        {"the end before the start is the start",
         {{Op::Seek, 80, 6}, {Op::Bounds, -3, 7}},
         8,
         0,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackClock clock;
        // Every step and read in the table comes after clock 5 except speeds set at 5 itself, so
        // time before the first play would show up as a wrong position.
        clock.setBounds(0, 100, Ns(5));
        for (const Step& s : c.steps) {
            switch (s.op) {
                case Op::Play:
                    clock.play(Ns(s.at));
                    break;
                case Op::Pause:
                    clock.pause(Ns(s.at));
                    break;
                case Op::Seek:
                    clock.seek(s.value, Ns(s.at));
                    break;
                case Op::Speed:
                    clock.setSpeed(s.value, Ns(s.at));
                    break;
                case Op::Bounds:
                    // Only the end varies. An end of -3 lies before the start at 0, and the case
                    // expects the range to shrink to 0 with the position in it.
                    clock.setBounds(0, s.value, Ns(s.at));
                    break;
            }
        }
        EXPECT_NEAR(clock.position(Ns(c.at)), c.position, 1e-9);
        EXPECT_EQ(clock.playing(), c.playing);
        // Takes the clock time as `position` does, because the end is reached by time passing and
        // not by a call.
        EXPECT_EQ(clock.ended(Ns(c.at)), c.ended);
    }
}

// NearestSpeed gives an index into kSpeeds, not a speed. Input outside the offered speeds goes to
// the nearest limit, and NaN, which is near nothing, goes to 1x.
TEST(PlaybackClock, ASpeedAskedForIsTheNearestOffered) {
    struct Case {
        double asked;
        double offered;
    };
    const Case cases[] = {{16, 16}, {100, 16}, {0, 0.25}, {-3, 0.25},
                          {3.1, 4}, {1.4, 1},  {kNaN, 1}, {0.3, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(PlaybackClock::kSpeeds.at(viewer::NearestSpeed(c.asked)), c.offered);
    }
}

// A cursor inside the range, its end included, moves nothing. Otherwise the range keeps its width
// and puts the cursor a tenth in: for 10 to 30 and a cursor at 31, the width is 20, so the start
// is 31 - 2 = 29 and the end 49. The same holds for a jump back: a cursor at 4 gives 2 to 22.
TEST(PlaybackClock, TheRangeShownFollowsACursorThatLeavesIt) {
    struct Case {
        const char* name;
        double t0, t1, cursor;
        double start, end;
    };
    const Case cases[] = {
        {"within", 10, 30, 25, 10, 30},
        {"on the end", 10, 30, 30, 10, 30},
        {"past the end: the cursor a tenth in", 10, 30, 31, 29, 49},
        {"far past the end", 10, 30, 200, 198, 218},
        {"before the start (a seek back)", 10, 30, 4, 2, 22},
        {"no cursor", 10, 30, kNaN, 10, 30},
        {"an empty range", 10, 10, 50, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [start, end] = viewer::RangeFollowing(c.t0, c.t1, c.cursor);
        EXPECT_DOUBLE_EQ(start, c.start);
        EXPECT_DOUBLE_EQ(end, c.end);
    }
}

// A window with the simulated session and the shipped channel table open, shown and active so
// that Space reaches its shortcut.
struct PlaybackWindow {
    // Declared before the window, so it is destroyed after it: the channel table the window opened
    // lies in this directory.
    QTemporaryDir dir;
    viewer::ViewerWindow window;
    // Found among the window's children, which own it; null until open() has got through its last
    // step.
    viewer::PlaybackControl* control = nullptr;

    // Returns false at the first step that fails, so tests must assert it before they use
    // `control`. The application's names are set before QSettings() is made, since that picks its
    // store by them.
    bool open() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerTest"));
        QSettings().clear();
        window.show();
        window.activateWindow();
        // Activation is asynchronous, and a key shortcut of a window only fires while that window
        // is active.
        if (!QTest::qWaitForWindowActive(&window)) return false;
        if (!viewer_test::OpenAndWait(window, viewer_test::SimFiles().capture)) return false;
        // A string_view need not end in a zero byte, so its size is passed on along with the data.
        const std::string_view shipped = config::BuiltInDefaultFile("DefaultVariables.csv");
        const QString table = viewer_test::WriteBytes(
            dir, QStringLiteral("car.csv"),
            QByteArray(shipped.data(), static_cast<qsizetype>(shipped.size())));
        if (!window.engineering()->openConfiguration(table)) return false;
        control = window.findChild<viewer::PlaybackControl*>();
        return control != nullptr;
    }
};

TEST(Playback, SpacePlaysAndTheViewsFollowTheCursor) {
    PlaybackWindow w;
    ASSERT_TRUE(w.open());
    viewer::SessionDocument& document = w.window.document();
    // Without a cursor, playing has no position to go on from and begins at the start of the range
    // shown.
    EXPECT_FALSE(document.hasCursor());

    w.control->setSpeed(16);
    EXPECT_EQ(w.control->speed(), 16.0);
    EXPECT_EQ(w.window.findChild<QComboBox*>(QStringLiteral("PlaybackSpeed"))->currentText(),
              QStringLiteral("16x"));
    // The key goes to the plot and not to the tool bar, which shows that the shortcut works
    // wherever the focus is in the window.
    QTest::keyClick(w.window.plotView(), Qt::Key_Space);
    ASSERT_TRUE(w.control->playing());
    EXPECT_EQ(w.control->playAction()->text(), QStringLiteral("Pause"));
    // At 16x, 400 ms are about 6.4 s of session. The check below asks only for more than 3 s,
    // which leaves room for a late first frame.
    QTest::qWait(400);
    QTest::keyClick(w.window.plotView(), Qt::Key_Space);
    ASSERT_FALSE(w.control->playing());
    EXPECT_EQ(w.control->playAction()->text(), QStringLiteral("Play"));

    // From the start of the range shown, at 16x: more than a few seconds in.
    const double t = document.cursorTime();
    EXPECT_GT(t, 3.0);
    EXPECT_LT(t, viewer_test::kSeconds);
    // Compared exactly: the views are handed the document's cursor time and do not work out their
    // own.
    EXPECT_EQ(w.window.plotView()->cursorTime(), t);
    EXPECT_EQ(w.window.readoutPanel()->timeText().contains(
                  QString::fromStdString(plot::FormatCursorTime(t))),
              true)
        << w.window.readoutPanel()->timeText().toStdString();
    auto* circuit = w.window.findChild<viewer::CircuitViews*>();
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(circuit->mapPanel()->map()->cursorTime(), t);
    // The Display dock shows the unit as it was at that time.
    auto* display = w.window.findChild<viewer::DisplayView*>();
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->screen(), nullptr);
    const std::string_view shipped = config::BuiltInDefaultFile("DefaultVariables.csv");
    const auto unit = dashpreview::ConfigurationOfFile(shipped, true);
    ASSERT_TRUE(unit.has_value());
    dashpreview::UnitScreen expected(unit->variant);
    // Draws a second screen from the same table, the same evaluated values and the same time, so
    // that the dock's labels can be compared without fixed texts in the test.
    viewer::ShowUnitAt(expected, *unit, 0, w.window.engineering()->evaluated().get(), t);
    for (std::size_t i = 0; i < expected.controls().DisplayLbl.size(); ++i) {
        // Slots of the label array may be null for a unit's variant; those have no text to
        // compare.
        if (expected.controls().DisplayLbl[i] == nullptr) continue;
        EXPECT_EQ(display->screen()->controls().DisplayLbl[i]->text(),
                  expected.controls().DisplayLbl[i]->text())
            << i;
    }

    // Paused, the cursor stays.
    QTest::qWait(100);
    EXPECT_EQ(document.cursorTime(), t);

    // The tool bar hidden, Space still plays and pauses.
    w.control->hide();
    QTest::keyClick(w.window.plotView(), Qt::Key_Space);
    EXPECT_TRUE(w.control->playing());
    QTest::keyClick(w.window.plotView(), Qt::Key_Space);
    EXPECT_FALSE(w.control->playing());
}

TEST(Playback, ASlowRedrawSkipsAheadAndTheRangeFollows) {
    PlaybackWindow w;
    ASSERT_TRUE(w.open());
    viewer::SessionDocument& document = w.window.document();
    // A range of 5 s is far shorter than the 16 s about to pass, so the cursor must leave it.
    document.setViewRange(0, 5);
    w.control->setSpeed(16);
    w.control->play();
    // The GUI thread held up for 1 s: no frame is drawn meanwhile, yet 16 s of session pass.
    QThread::msleep(1000);
    // The sleep also held up the event loop. A few frame times of waiting let the control draw
    // again and catch up before the pause.
    QTest::qWait(3 * viewer::PlaybackControl::kFrameMs);
    w.control->pause();
    const double t = document.cursorTime();
    EXPECT_GE(t, 16.0);
    // The plots' range moved with the cursor, its width kept.
    EXPECT_LE(document.viewStart(), t);
    EXPECT_GE(document.viewEnd(), t);
    // Following shifts the range and must not zoom it.
    EXPECT_NEAR(document.viewEnd() - document.viewStart(), 5.0, 1e-9);
    EXPECT_EQ(w.window.plotView()->viewStart(), document.viewStart());
}

TEST(Playback, StopsAtTheEndAndGoesOnFromACursorSetElsewhere) {
    PlaybackWindow w;
    ASSERT_TRUE(w.open());
    viewer::SessionDocument& document = w.window.document();
    const double end = document.session()->duration();
    auto* slider = w.window.findChild<QSlider*>(QStringLiteral("PlaybackPosition"));
    ASSERT_NE(slider, nullptr);

    // The slider seeks.
    slider->setValue(static_cast<int>((end - 0.5) * 1000));
    EXPECT_NEAR(document.cursorTime(), end - 0.5, 1e-3);

    // Made before play() so that no change of state is missed.
    QSignalSpy stopped(w.control, &viewer::PlaybackControl::playingChanged);
    w.control->setSpeed(4);
    w.control->play();
    // The last 0.5 s take about 125 ms at 4x. The loop asks playing() itself, because a signal may
    // also tell of the start, and gives up after about 5 s.
    for (int i = 0; i < 100 && w.control->playing(); ++i) stopped.wait(50);
    // The control has to stop by itself here, since a PlaybackClock at its end still says it is
    // playing.
    EXPECT_FALSE(w.control->playing());
    EXPECT_EQ(document.cursorTime(), end);
    EXPECT_EQ(slider->value(), slider->maximum());

    // Played again at the end: from the start.
    w.control->play();
    // Read with no event loop in between, so play() itself must have moved the cursor off the end,
    // without waiting for a frame.
    EXPECT_LT(document.cursorTime(), 1.0);
    w.control->pause();

    // A cursor put by another view (a click on a plot or the map) is where playing goes on.
    document.setCursorTime(100);
    w.control->play();
    // At 4x, 50 ms are 0.2 s of session. The upper limit of 110 allows for a delay of up to 2.5 s,
    // yet still tells going on from 100 apart from playing on from elsewhere.
    QTest::qWait(50);
    w.control->pause();
    EXPECT_GE(document.cursorTime(), 100.0);
    EXPECT_LT(document.cursorTime(), 110.0);
}

}  // namespace
