// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line settings on a real pseudo-terminal, read back from the terminal itself.
#include "qtsupport/serialline.h"
#include "testsupport/ptypair.h"

#include <QCoreApplication>
#include <QSerialPort>

#include <gtest/gtest.h>

#include <termios.h>

namespace {

// A line set up differently in every respect: 4800 bit/s, 7 data bits, even parity, 2 stop
// bits, hardware flow control.
void makeEverythingDifferent(int fd) {
    termios settings{};
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    // The character size is a field of several bits, so it must be cleared before CS7 is put in;
    // otherwise old bits would mix with the new size.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    settings.c_cflag |= CS7 | PARENB | CSTOPB | CRTSCTS;
    ::cfsetispeed(&settings, B4800);
    ::cfsetospeed(&settings, B4800);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
}

TEST(SerialLine, SetsSpeedNoParityEightDataBitsOneStopBitBeforeOrAfterOpening) {
    // QCoreApplication keeps referring to argc and argv, so both are locals that outlive it.
    int argc = 1;
    char name[] = "qtsupport_tests";
    char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);
    for (const bool beforeOpening : {true, false}) {
        live::testing::PtyPair pty;
        // Starting from the opposite of every setting makes sure that a setting left untouched
        // cannot pass by chance.
        makeEverythingDifferent(pty.slaveFd());
        QSerialPort port;
        port.setPortName(pty.path());
        // The short circuit lets just one of the two calls run in each round: this one before
        // opening, the other after it.
        const bool setBefore = beforeOpening && qtsupport::ConfigureLine8N1(port, 115200);
        ASSERT_TRUE(port.open(QIODevice::ReadOnly)) << port.errorString().toStdString();
        const bool setAfter = !beforeOpening && qtsupport::ConfigureLine8N1(port, 115200);
        ASSERT_TRUE(setBefore || setAfter);

        termios settings{};
        // Reads the terminal through the slave descriptor, so the checks see what reached the
        // device and not what QSerialPort remembers.
        ASSERT_EQ(::tcgetattr(pty.slaveFd(), &settings), 0);
        EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B115200)) << beforeOpening;
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(settings.c_cflag & PARENB, 0U);
        EXPECT_EQ(settings.c_cflag & CSTOPB, 0U);
        EXPECT_EQ(settings.c_cflag & CRTSCTS, 0U);
    }
}

TEST(SerialLine, RefusesASpeedThatIsNotPositive) {
    for (const qint32 speed : {0, -9600}) {
        // The port has no name and is not open.
        QSerialPort port;
        EXPECT_FALSE(qtsupport::ConfigureLine8N1(port, speed)) << speed;
    }
}

}  // namespace
