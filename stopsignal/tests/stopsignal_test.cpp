// SPDX-License-Identifier: GPL-3.0-or-later
// A real SIGTERM or SIGINT sets the flag, ends a running event loop, and makes a blocking read
// return instead of waiting on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "stopsignal/stopsignal.h"

TEST(StopSignal, SignalEndsTheEventLoopAndInterruptsABlockingRead) {
    int argc = 1;
    char name[] = "stopsignal_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    stopsignal::InstallStopHandlers();
    stopsignal::QuitOnStopRequest(app);
    EXPECT_FALSE(stopsignal::StopRequested());

    // The loop ends on the signal, not on the 20 s guard.
    QTimer::singleShot(50, [] { ::raise(SIGTERM); });
    bool guardFired = false;
    QTimer::singleShot(20000, &app, [&] {
        guardFired = true;
        app.quit();
    });
    app.exec();
    EXPECT_FALSE(guardFired);
    EXPECT_TRUE(stopsignal::StopRequested());

    // A read on an empty pipe returns EINTR when the signal comes (no SA_RESTART).
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pthread_t reader = ::pthread_self();
    std::thread interrupter([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::pthread_kill(reader, SIGINT);
    });
    char byte = 0;
    const ssize_t got = ::read(fds[0], &byte, 1);
    const int error = errno;
    interrupter.join();
    EXPECT_EQ(got, -1);
    EXPECT_EQ(error, EINTR);
    ::close(fds[0]);
    ::close(fds[1]);
}
