// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of bench/startup.sh: a Qt Widgets hello-world (a main window with one label),
// built with the same flags as the configuration tools. It ends as soon as its first frame has
// reached the display, through the same helper with which LumoConfig and OrvelConfig end when
// DASHTOOLS_EXIT_AFTER_FIRST_FRAME is set, so that the two are timed alike.

#include "qtsupport/firstframe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Hello"));
    window.setCentralWidget(new QLabel(QStringLiteral("Hello, world"), &window));
    qtsupport::ExitAfterFirstFrame(window);
    window.show();
    return QApplication::exec();
}
