// SPDX-License-Identifier: GPL-3.0-or-later
// Test main of the suites that make real widgets: the offscreen platform lets them run without a
// display, and it must be chosen before the QApplication is made.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
