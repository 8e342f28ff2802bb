#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Real widgets, no display: the offscreen platform must be chosen before QApplication.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
