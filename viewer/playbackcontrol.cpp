// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/playbackcontrol.h"

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "plot/ticks.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {
namespace {

// Drives the document's cursor from a PlaybackClock while a timer runs, and shows the position on
// a slider and in a label. frame(), seek() and pause() read the clock and go through show(), which
// sets the cursor and the visible range; cursorChanged() brings a cursor set elsewhere back into
// the clock. m_shown keeps the two directions apart. The slider counts in whole milliseconds,
// capped at 2.0e9 so that they fit an int, and everything else in seconds.
int Milliseconds(double seconds) {
    return static_cast<int>(std::lround(std::clamp(seconds, 0.0, 2.0e6) * 1000.0));
}

QString TimeText(double seconds, double duration) {
    return QString::fromStdString(plot::FormatTime(seconds, 0.1, duration));
}

// The play and pause symbols drawn in the tool bar's text colour: the style's own icons look
// them up in the icon theme first, which costs the bare window a tenth of its start-up.
QIcon MediaIcon(bool pause, const QColor& colour) {
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // The shapes are laid out on a square of 16 units and scaled: at 24 pixels s is 1.5, so
        // the first pause bar starts at x = 6 and is 4.5 wide.
        const double s = size / 16.0;
        if (pause) {
            painter.drawRect(QRectF(4 * s, 3 * s, 3 * s, 10 * s));
            painter.drawRect(QRectF(9 * s, 3 * s, 3 * s, 10 * s));
        } else {
            QPainterPath triangle;
            triangle.moveTo(4 * s, 3 * s);
            triangle.lineTo(13 * s, 8 * s);
            triangle.lineTo(4 * s, 13 * s);
            triangle.closeSubpath();
            painter.drawPath(triangle);
        }
        // Painting ends before the icon takes the pixmap, which must not be copied while a painter
        // is active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

PlaybackControl::PlaybackControl(ViewerWindow& window)
    : QToolBar(tr("Playback"), &window), m_window(window), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("PlaybackBar"));
    // Started before anything reads now(); sessionChanged() does so already at the end of this
    // constructor.
    m_elapsed.start();
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, &PlaybackControl::frame);

    m_play = addAction(tr("Play"));
    m_play->setObjectName(QStringLiteral("PlayPause"));
    m_play->setShortcut(QKeySequence(Qt::Key_Space));
    connect(m_play, &QAction::triggered, this, [this] {
        if (m_clock.playing()) {
            pause();
        } else {
            play();
        }
    });
    window.addAction(m_play);  // Space also while the tool bar is hidden

    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("PlaybackSpeed"));
    m_speed->setToolTip(tr("Session seconds played per second"));
    for (const double s : PlaybackClock::kSpeeds) m_speed->addItem(tr("%1x").arg(s), s);
    // Filling the box selected its first entry, 0.25x. Choosing 1x here matches the clock's
    // initial speed, and as the signal is connected afterwards neither change reaches the clock.
    m_speed->setCurrentIndex(m_speed->findData(1.0));
    connect(m_speed, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_clock.setSpeed(m_speed->itemData(index).toDouble(), now()); });
    addWidget(m_speed);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("PlaybackPosition"));
    m_slider->setToolTip(tr("Where playback is in the session"));
    m_slider->setMinimumWidth(240);
    // An arrow key moves by 1 s, a page step by 10 s.
    m_slider->setSingleStep(1000);
    m_slider->setPageStep(10000);
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int ms) { seek(static_cast<double>(ms) / 1000.0); });
    addWidget(m_slider);

    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("PlaybackTime"));
    m_time->setContentsMargins(6, 0, 6, 0);
    addWidget(m_time);

    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    updatePlayAction();
    window.addToolBar(Qt::TopToolBarArea, this);
    SessionDocument& document = window.document();
    connect(&document, &SessionDocument::sessionChanged, this, &PlaybackControl::sessionChanged);
    connect(&document, &SessionDocument::cursorTimeChanged, this, &PlaybackControl::cursorChanged);
    // Sets the bounds and the enabled state for whatever is open now; it needs all the controls
    // made above.
    sessionChanged();
}

PlaybackClock::Nanoseconds PlaybackControl::now() const {
    return m_elapsed.nsecsElapsed();
}

void PlaybackControl::setSpeed(double speed) {
    // Goes through the combo box, whose signal sets the clock, so the box and the clock agree; 3.0
    // gives 2x.
    if (!std::isnan(speed)) m_speed->setCurrentIndex(static_cast<int>(NearestSpeed(speed)));
}

void PlaybackControl::play() {
    const SessionDocument& document = m_window.document();
    if (!document.hasSession() || m_clock.playing()) return;
    // Without a cursor, from the start of the range shown.
    if (!document.hasCursor()) m_clock.seek(document.viewStart(), now());
    m_clock.play(now());
    m_timer->start();
    updatePlayAction();
    // The first frame is shown at once rather than one timer interval later.
    frame();
    emit playingChanged(true);
}

void PlaybackControl::pause() {
    if (!m_clock.playing()) return;
    m_clock.pause(now());
    m_timer->stop();
    updatePlayAction();
    // The clock is stopped by now, so this later reading of now() still gives the position it was
    // paused at.
    show(m_clock.position(now()));
    emit playingChanged(false);
}

void PlaybackControl::seek(double seconds) {
    if (!m_window.document().hasSession()) return;
    m_clock.seek(seconds, now());
    // Shows the clock's position, not the time asked for: in a session of 90 s, seeking to 120
    // shows 90.
    show(m_clock.position(now()));
}

void PlaybackControl::sessionChanged() {
    // Stopped where it was, without a cursor put on the new session.
    if (m_clock.playing()) {
        // The clock is paused directly because pause() would call show(), which sets the
        // document's cursor.
        m_clock.pause(now());
        m_timer->stop();
        updatePlayAction();
        emit playingChanged(false);
    }
    const SessionDocument& document = m_window.document();
    const double duration = document.hasSession() ? document.session()->duration() : 0.0;
    m_clock.setBounds(0.0, duration, now());
    // setBounds() keeps the position reached in the session before, as far as it fits, so it is
    // put back to the start here.
    m_clock.seek(0.0, now());
    // Below any position the clock can give, so even a cursor set at 0 counts as set elsewhere.
    m_shown = -1.0;
    {
        // A shorter range can pull the slider's value down, which would otherwise arrive as a
        // seek.
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(0, Milliseconds(duration));
    }
    for (QWidget* control : {static_cast<QWidget*>(m_speed), static_cast<QWidget*>(m_slider)})
        control->setEnabled(document.hasSession());
    m_play->setEnabled(document.hasSession());
    // Only the slider and the label; show() would set a cursor.
    showPosition(0.0);
}

// A time equal to m_shown is show()'s own change coming back. Seeking to it would anchor the clock
// at a later reading and lose the time in between on every frame.
void PlaybackControl::cursorChanged(double seconds) {
    // A cursor put elsewhere (a plot, the map, the Alarms list): playback goes on from there.
    if (!std::isfinite(seconds) || seconds == m_shown) return;
    m_clock.seek(seconds, now());
    showPosition(m_clock.position(now()));
}

void PlaybackControl::frame() {
    // One reading for both questions, so the end cannot be reached between asking ended() and
    // position().
    const PlaybackClock::Nanoseconds at = now();
    const bool ended = m_clock.ended(at);
    show(m_clock.position(at));
    if (ended) pause();  // stays at the end
}

void PlaybackControl::show(double seconds) {
    SessionDocument& document = m_window.document();
    // Set before setCursorTime(), since cursorChanged() compares the time it is told with this.
    m_shown = seconds;
    document.setCursorTime(seconds);
    const auto [t0, t1] = RangeFollowing(document.viewStart(), document.viewEnd(), seconds);
    document.setViewRange(t0, t1);
    showPosition(seconds);
}

void PlaybackControl::showPosition(double seconds) {
    // A handle held by the user is left alone; the label still follows.
    if (!m_slider->isSliderDown()) {
        const QSignalBlocker blocker(m_slider);
        // Unblocked, the rounded value would come back as a seek: 12.34567 s would turn into
        // 12.346 s.
        m_slider->setValue(Milliseconds(seconds));
    }
    const double duration = m_clock.end();
    m_time->setText(tr("%1 / %2").arg(TimeText(seconds, duration), TimeText(duration, duration)));
}

// Reads the playing state from the clock, so callers change that first. The icon is drawn anew
// each time, in the palette's colour of that moment.
void PlaybackControl::updatePlayAction() {
    const bool playing = m_clock.playing();
    m_play->setText(playing ? tr("Pause") : tr("Play"));
    m_play->setIcon(MediaIcon(playing, palette().color(QPalette::ButtonText)));
    m_play->setToolTip(playing ? tr("Pause (Space)") : tr("Play (Space)"));
}

}  // namespace viewer
