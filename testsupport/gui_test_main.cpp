// SPDX-License-Identifier: GPL-3.0-or-later
// Test main of the suites that make real widgets: the offscreen platform lets them run without a
// display, and it must be chosen before the QApplication is made.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Settings in a folder of this process's own: ctest runs test processes side by side, and one
    // must not read what another has just written (remembered panes, recent files), nor the
    // user's.
    const QTemporaryDir settings;
    if (!settings.isValid()) {
        std::fprintf(stderr, "no temporary folder for the settings: %s\n",
                     qPrintable(settings.errorString()));
        return 2;
    }
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
