// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/sessioncontrols.h"

#include "live_ui/monitordisplay.h"
#include "qtsupport/bytes.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

namespace monitor {

namespace {

// Adds a status line, buttons and a recording action to a monitor window, and feeds a recorder and
// a link meter from the window's signals. The bytes the window reports go through onBytes() to
// both. A timer and changes of state call updateStatus(), which brings the meter up to date and
// turns the snapshot from facts() into text. Starting a recording also switches the port to
// reading as bytes arrive; the recorder's stopped() signal switches it back, whether the user or a
// write error ended the recording.
const QString kStartText = QStringLiteral("Start Recording...");
const QString kStopText = QStringLiteral("Stop Recording");

// Up to six significant digits without trailing zeros: 2.0 gives "2x" and 0.5 gives "0.5x".
QString speedText(double speed) {
    return QString::number(speed, 'g', 6) + QLatin1Char('x');
}

}  // namespace

// The clock starts first because now() reads it, and the closing updateStatus() needs the line and
// the recorder to exist. That call fills the line at once instead of after the first timer
// interval.
SessionControls::SessionControls(MonitorDisplay* window) : QObject(window), m_window(window) {
    m_clock.start();
    // The status line, and at its right the buttons of what the window's own area has no room
    // for.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("StatusBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(2);
    m_line = new StatusLine;
    // The stretch of 1 gives the text the spare width and pushes the buttons to the right.
    row->addWidget(m_line, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(2);
    // A nested row keeps a place for buttons: those added later still land left of Help, which is
    // appended to the outer row.
    row->addLayout(m_buttons);
    window->addStatusLine(bar, StatusLine::kHeight);
    m_recorder = new Recorder(this);
    connect(m_recorder, &Recorder::stopped, this, &SessionControls::onRecordingStopped);
    connect(window, &MonitorDisplay::bytesRead, this, &SessionControls::onBytes);
    connect(window, &MonitorDisplay::replayEnded, this, &SessionControls::updateStatus);
    connect(window, &MonitorDisplay::lineBroken, this, [this] { m_meter.restartStream(); });

    m_recordAction = new QAction(kStartText, window);
    m_recordAction->setObjectName(QStringLiteral("RecordAction"));
    m_recordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_recordAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_recordAction, &QAction::triggered, this, &SessionControls::toggleRecording);
    // Membership in the window's action list does three jobs: it makes the shortcut work in the
    // window, puts the entry in the context menu (ActionsContextMenu shows that list), and lets
    // shortcutList() find it.
    window->addAction(m_recordAction);
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    addButton(m_recordAction);

    m_shortcutsAction = new QAction(QStringLiteral("Keyboard Shortcuts"), this);
    m_shortcutsAction->setObjectName(QStringLiteral("ShortcutsAction"));
    connect(m_shortcutsAction, &QAction::triggered, this, &SessionControls::showShortcuts);
    auto* help = new QToolButton;
    help->setObjectName(QStringLiteral("HelpButton"));
    help->setText(QStringLiteral("Help"));
    help->setAutoRaise(true);
    help->setFocusPolicy(Qt::NoFocus);
    help->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the button is made the menu's parent.
    auto* menu = new QMenu(help);
    menu->addAction(m_shortcutsAction);
    help->setMenu(menu);
    row->addWidget(help);

    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(kStatusIntervalMs);
    connect(m_statusTimer, &QTimer::timeout, this, &SessionControls::updateStatus);
    m_statusTimer->start();
    updateStatus();
}

void SessionControls::addButton(QAction* action) {
    auto* button = new QToolButton;
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);  // the keys stay with the window's own controls
    // Set after setDefaultAction(), which copies the action's own tooltip over the button's. The
    // record button gets "Start Recording... (Ctrl+R)".
    button->setToolTip(QStringLiteral("%1 (%2)").arg(
        action->text(), action->shortcut().toString(QKeySequence::NativeText)));
    m_buttons->addWidget(button);
}

QString SessionControls::shortcutList() const {
    QStringList lines;
    // Read afresh at each call, so the text follows the action's state: "Start Recording..." is
    // listed as "Start Recording", and while recording the same key shows "Stop Recording".
    for (const QAction* action : m_window->actions()) {
        if (action->shortcut().isEmpty()) continue;
        QString text = action->text();
        text.remove(QStringLiteral("..."));
        lines << QStringLiteral("%1\t%2").arg(action->shortcut().toString(QKeySequence::NativeText),
                                              text);
    }
    lines << QStringLiteral("F1\tHelp file");
    return lines.join(QLatin1Char('\n'));
}

void SessionControls::showShortcuts() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Keyboard Shortcuts"), shortcutList(),
                    QMessageBox::Close, m_window);
    box.setObjectName(QStringLiteral("ShortcutsBox"));
    // exec() runs its own event loop, so timers and the recording go on while the box is open.
    box.exec();
}

// Seconds since construction, not wall-clock time. Times given to the meter and compared with its
// results must come from here.
double SessionControls::now() const {
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
}

void SessionControls::onBytes(const QByteArray& bytes) {
    m_recorder->record(bytes);
    m_meter.feed(qtsupport::AsByteSpan(bytes), now());
}

bool SessionControls::startRecording(const QString& path) {
    session::CaptureHeader header;
    // The clock gives milliseconds, so the last three digits of the microseconds are 0: 1500 ms
    // becomes 1500000.
    header.wallClockStartMicros = QDateTime::currentMSecsSinceEpoch() * 1000;
    // A recording made during a replay keeps the speed and device of the replayed capture, not
    // those of the port; the replay's name stands in when its header names no device.
    if (const ReplaySource* replay = m_window->replay()) {
        header.bitsPerSecond = replay->info().header.bitsPerSecond;
        header.device = replay->info().header.device.empty() ? replay->name().toStdString()
                                                             : replay->info().header.device;
    } else {
        header.bitsPerSecond = static_cast<std::uint32_t>(m_window->port().bitsPerSecond());
        header.device = m_window->port().devicePath().toStdString();
    }
    const ReplaySource* replay = m_window->replay();
    QList<Recorder::Input> inputs;
    if (replay != nullptr)
        inputs.append({replay->path(), QStringLiteral("the file being replayed")});
    // May be empty; Recorder::start() skips inputs without a path.
    inputs.append({m_configPath, QStringLiteral("the configuration file")});
    // start() may first end a running recording, whose stopped() signal runs onRecordingStopped()
    // before this call returns. The reading mode and the action's text are therefore set
    // afterwards, or that handler would undo them.
    const bool started = m_recorder->start(path, header, inputs);
    // What the system holds for the port is lost with a pulled device: read it as it comes.
    m_window->port().setReadsAsBytesArrive(started);
    m_recordAction->setText(started ? kStopText : kStartText);
    updateStatus();
    return started;
}

void SessionControls::stopRecording() {
    // The port and the action's text are put back by onRecordingStopped(), not here.
    m_recorder->stop();
}

void SessionControls::toggleRecording() {
    if (m_recorder->recording()) {
        stopRecording();
        return;
    }
    const QString folder = m_folder.isEmpty() ? QDir::currentPath() : m_folder;
    const QString proposed =
        QDir(folder).filePath(ProposedCaptureName(QDateTime::currentDateTime()));
    const QString path =
        QFileDialog::getSaveFileName(m_window, QStringLiteral("Record"), proposed,
                                     QStringLiteral("Captures (*%1);;All files (*)")
                                         .arg(QString::fromLatin1(session::kCaptureExtension)));
    // The path is empty when the dialog was cancelled; nothing changes then.
    if (!path.isEmpty()) startRecording(path);
}

// The reason is not needed here: facts() takes it from the recorder's error().
void SessionControls::onRecordingStopped(const QString& /*reason*/) {
    m_window->port().setReadsAsBytesArrive(false);
    m_recordAction->setText(kStartText);
    updateStatus();
}

StatusFacts SessionControls::facts() const {
    StatusFacts facts;
    // One time for the whole snapshot, so that its rates and ages agree with each other.
    const double t = now();
    if (const ReplaySource* replay = m_window->replay()) {
        // Both values are filled in by one arg() call, so a "%2" inside the file name is not taken
        // for a placeholder.
        QString link =
            QStringLiteral("Replay: %1, %2").arg(replay->name(), speedText(replay->speed()));
        // Pauses longer than the replay waits are cut short: say how much was not waited out.
        if (replay->gaps() > 0) {
            // A single gap with 36.7 s left out adds ", 1 gap cut to ... s (37 s skipped)".
            link += QStringLiteral(", %1 cut to %2 s (%3 s skipped)")
                        .arg(replay->gaps() == 1 ? QStringLiteral("1 gap")
                                                 : QStringLiteral("%1 gaps").arg(replay->gaps()))
                        .arg(ReplaySource::kMaxGapSeconds)
                        .arg(QString::number(replay->skippedSeconds(), 'f', 0));
        }
        facts.link = link.toStdString();
        facts.endOfFile = m_window->sourceEnded();
    } else if (m_window->connected()) {
        facts.link = QStringLiteral("%1, %2 bit/s")
                         .arg(m_window->port().devicePath())
                         .arg(m_window->port().bitsPerSecond())
                         .toStdString();
    } else {
        facts.link = "No connection, retrying";
    }
    facts.bytesPerSecond = m_meter.bytesPerSecond(t);
    facts.messagesPerSecond = m_meter.messagesPerSecond(t);
    facts.skippedBytes = m_meter.skippedBytes();
    facts.rejectedSamples = m_meter.rejectedSamples();
    facts.laps = m_meter.completeLaps();
    facts.lastLapSeconds = m_meter.lastLapSeconds();
    // Without a message so far, sinceLastMessage keeps its default rather than a made-up age. With
    // the last one at 12.0 and t at 12.5 it is 0.5.
    if (const std::optional<double> last = m_meter.lastMessageAt()) {
        facts.sinceLastMessage = t - *last;
    }
    facts.recording = m_recorder->recording();
    // The recorder keeps path, duration, size and error after a recording ends, so these still
    // describe the last one while recording is false.
    facts.recordingName = QFileInfo(m_recorder->path()).fileName().toStdString();
    facts.recordingSeconds = m_recorder->elapsedSeconds();
    facts.recordingBytes = m_recorder->fileBytes();
    facts.recordingError = m_recorder->error().toStdString();
    return facts;
}

void SessionControls::updateStatus() {
    // The meter is settled before facts() reads it; facts() is const and cannot do this itself.
    m_meter.settle(now());
    m_line->setLine(QString::fromStdString(StatusText(facts())));
}

}  // namespace monitor
