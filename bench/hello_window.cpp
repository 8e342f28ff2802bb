// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of bench/startup.sh: a Qt Widgets hello-world (a main window with one label),
// built with the same flags as the configuration tools. It ends as soon as its first frame has
// reached the display, the way LumoConfig and OrvelConfig end with
// DASHTOOLS_EXIT_AFTER_FIRST_FRAME set (config_ui/main.cpp), so that the two are timed alike.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <cstdlib>

namespace {
// Ends the process once the watched window's first paint has been flushed and the display
// server has answered a round trip (so the frame is on the server, not in a buffer).
class ExitAfterFirstFrame : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    QGuiApplication::sync();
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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Hello"));
    window.setCentralWidget(new QLabel(QStringLiteral("Hello, world"), &window));
    ExitAfterFirstFrame exitAfterFirstFrame;
    window.installEventFilter(&exitAfterFirstFrame);
    window.show();
    return QApplication::exec();
}
