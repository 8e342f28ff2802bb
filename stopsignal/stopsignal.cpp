// SPDX-License-Identifier: GPL-3.0-or-later
#include "stopsignal/stopsignal.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#define STOPSIGNAL_POSIX 1
#endif

namespace stopsignal {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#ifdef STOPSIGNAL_POSIX
int g_wakePipe[2] = {-1, -1};  // written by the handler, watched by the event loop

extern "C" void onStopSignal(int) {
    g_stop.store(true);
    if (g_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(g_wakePipe[1], &byte, 1);
    }
}
#else
extern "C" void onStopSignal(int) {
    g_stop.store(true);
}
#endif

}  // namespace

void InstallStopHandlers() {
#ifdef STOPSIGNAL_POSIX
    if (g_wakePipe[0] < 0 && ::pipe(g_wakePipe) == 0) {
        for (const int fd : g_wakePipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#else
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
#endif
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

const std::atomic<bool>& StopFlag() {
    return g_stop;
}

void QuitOnStopRequest(QCoreApplication& app) {
    // Quit as soon as the loop runs when the request came first.
    if (g_stop.load()) QTimer::singleShot(0, &app, &QCoreApplication::quit);
#ifdef STOPSIGNAL_POSIX
    if (g_wakePipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(g_wakePipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
            char bytes[16];
            while (::read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
            }
            app.quit();
        });
        return;
    }
#endif
    // No descriptor to watch: look at the flag ten times a second.
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, &app, [&app] {
        if (g_stop.load()) app.quit();
    });
    timer->start(100);
}

}  // namespace stopsignal
