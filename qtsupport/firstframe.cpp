// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtsupport/firstframe.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <cstdlib>

namespace qtsupport {
namespace {

// Ends the process after a window's first paint. The filter sees the paint event before the window
// handles it, so it only queues the exit, which runs from the event loop once painting is done.
class FirstFrameWatcher : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            // Further paints before the queued call runs must not queue another exit.
            m_painted = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    QGuiApplication::sync();
                    // Skips destructors and exit handlers, so the sync has to come first.
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool m_painted = false;
};

}  // namespace

bool ExitAfterFirstFrameRequested() {
    return qEnvironmentVariableIsSet(kExitAfterFirstFrameVariable);
}

void ExitAfterFirstFrame(QObject& window) {
    window.installEventFilter(new FirstFrameWatcher(&window));
}

}  // namespace qtsupport
