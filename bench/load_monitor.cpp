// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's load: CPU share of one core and peak memory of a process that reads the
// simulated unit's live stream from a pseudo-terminal for a fixed time, either
//   reader   draining the device every 20 ms and doing nothing with the bytes, or
//   monitor  the monitor window at a screen update rate (RATE 0 "Fast (50Hz)", 1 "Medium
//            (20Hz)", 2 "Slow (5Hz)"; 0 by default), decoding and drawing, on the platform
//            QT_QPA_PLATFORM names (offscreen when unset; xcb with a DISPLAY for a real X server),
//   session  the window as the program makes it: with its status line and context menu,
//   recording the same, recording the line into a capture file in a temporary folder: the
//            bytes read as they arrive by a thread of their own,
//   rec-nosync the same recording, synced to the disk only at its end (not every 2 s): what the
//            syncs while recording cost,
//   rec-armed the same recording, the bytes read as they arrive by the port's read notifier in
//            the event loop (the way where the system has no reader thread),
//   floor    no port: a window of the monitor's size that only does at each tick what any
//            window doing the monitor's ticks must: toggle its caption and redraw one small
//            number (what the platform and the X server cost, below which no monitor gets).
// The difference is what decoding and drawing cost. bench/load.sh runs them on one stream.
//
//   bench_monitor_load reader|monitor|session|recording|rec-nosync|rec-armed|floor DEVICE [SECONDS]
//   [RATE]
//                                                                                  (20 s)
// Prints one line: mode, seconds, cpu_percent (user + system time over wall time, 100 = one
// core), peak_rss_kib (ru_maxrss of the whole process), wakeups_per_s (voluntary context
// switches a second: how often the process slept and was woken), and what was read.
//
//   bench_monitor_load shot FILE [SCREEN_FILE]
// Draws the window after a fixed stream (every quantity, a far position) into FILE (PNG), to
// compare the window's pixels between two builds; SCREEN_FILE gets the window's pixels as the
// display shows them (what the window painted and flushed, not a fresh drawing).

#include "live/encoder.h"
#include "live/port/portselection.h"
#include "live_ui/monitordisplay.h"
#include "live_ui/recorder.h"
#include "live_ui/startmodule.h"
#include "testsupport/ptypair.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReadInterval = std::chrono::milliseconds(20);  // as the monitor's Fast rate

struct Usage {
    Clock::time_point wall;
    double cpuSeconds = 0.0;
    long wakeups = 0;  // voluntary context switches
};

Usage usageNow() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {Clock::now(), seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

long peakRssKib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kibibytes on Linux
}

void printFigures(const char* mode, const Usage& from, const Usage& to, const std::string& read) {
    const double wall = std::chrono::duration<double>(to.wall - from.wall).count();
    const double cpu = to.cpuSeconds - from.cpuSeconds;
    std::printf("%-8s seconds=%.1f cpu_percent=%.3f peak_rss_kib=%ld wakeups_per_s=%.0f %s\n", mode,
                wall, wall > 0.0 ? 100.0 * cpu / wall : 0.0, peakRssKib(),
                wall > 0.0 ? static_cast<double>(to.wakeups - from.wakeups) / wall : 0.0,
                read.c_str());
    std::fflush(stdout);
}

// Throws away what the device holds from before the run, so both modes start on live data.
void discardStale(const char* device) {
    const int fd = ::open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    ::tcflush(fd, TCIFLUSH);
    ::close(fd);
}

int runReader(const char* device, double seconds) {
    const int fd = ::open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "bench_monitor_load: cannot open %s: %s\n", device,
                     std::strerror(errno));
        return 1;
    }
    ::tcflush(fd, TCIFLUSH);
    std::uint64_t bytes = 0;
    unsigned char buffer[4096];
    const Usage from = usageNow();
    const auto end = from.wall + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
    auto wake = from.wall;
    while (Clock::now() < end) {
        wake += kReadInterval;
        std::this_thread::sleep_until(wake);
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes += static_cast<std::uint64_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // drained (EAGAIN), or the line is gone
            }
        }
    }
    const Usage to = usageNow();
    ::close(fd);
    printFigures("reader", from, to, "bytes=" + std::to_string(bytes));
    return 0;
}

enum class Window { Bare, Session, Recording, RecordingArmed, RecordingNoSync };

int runMonitor(int argc, char** argv, const char* device, double seconds, int rate, Window kind) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    discardStale(device);
    live::SelectedPortNumber = 1;
    live::SelectedPortSpeed = QStringLiteral("115200");
    const live::SerialPortMap ports({{QString::fromLocal8Bit(device), QStringLiteral("bench")}});
    std::unique_ptr<monitor::MonitorDisplay> bare;
    QPointer<monitor::MonitorDisplay> window;
    if (kind == Window::Bare) {
        bare = std::make_unique<monitor::MonitorDisplay>(ports);
        window = bare.get();
    } else {
        window = monitor::MakeMonitorWindow(ports);  // deleted when closed
    }
    if (!window->Load()) {
        std::fprintf(stderr, "bench_monitor_load: the monitor cannot open %s\n", device);
        return 1;
    }
    QTemporaryDir folder;
    if (kind == Window::Recording || kind == Window::RecordingArmed ||
        kind == Window::RecordingNoSync) {
        window->port().setReadsOnThread(kind != Window::RecordingArmed);
        QString error;
        if (!folder.isValid() ||
            !monitor::RecordInto(window, folder.filePath(QStringLiteral("load.k2cap")), &error)) {
            std::fprintf(stderr, "bench_monitor_load: cannot record: %s\n",
                         error.toLocal8Bit().constData());
            return 1;
        }
        if (kind == Window::RecordingNoSync) {
            window->findChild<monitor::Recorder*>()->setSyncIntervalMs(0);
        }
    }
    // The rate, clicked as a user would.
    auto* option =
        window->findChild<QRadioButton*>(QStringLiteral("ScreenUpdateOption%1").arg(rate));
    if (option == nullptr) return 1;
    option->click();

    const Usage from = usageNow();
    Usage to;
    std::string read;
    // Measured before quitting: quitting closes the windows (and deletes the program's).
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), Qt::PreciseTimer, &app, [&] {
        to = usageNow();
        read = "messages=" + std::to_string(window->model().messageCount()) +
               " skipped=" + std::to_string(window->model().skippedBytes());
        QCoreApplication::quit();
    });
    QApplication::exec();
    const char* const names[] = {"monitor", "session", "recording", "rec-armed", "rec-nosync"};
    printFigures(names[static_cast<int>(kind)], from, to, read);
    if (window) window->close();
    return 0;
}

// A number that is redrawn: a value label's size, the text drawn as a label draws it.
class Number : public QWidget {
  public:
    using QWidget::QWidget;
    int value = 0;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::number(value));
    }
};

int runFloor(int argc, char** argv, double seconds, int rate) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    static constexpr int kIntervalsMs[] = {20, 50, 200};  // as the monitor's rates
    QWidget window;
    window.setFixedSize(494, 472);  // the monitor's
    window.setWindowTitle(monitor::MonitorDisplay::kCaption);
    auto* number = new Number(&window);
    number->setGeometry(200, 100, 62, 17);
    window.show();
    QTimer tick;
    tick.setInterval(kIntervalsMs[rate]);
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        window.setWindowTitle(window.windowTitle() == monitor::MonitorDisplay::kCaption
                                  ? monitor::MonitorDisplay::kUpdatingCaption
                                  : monitor::MonitorDisplay::kCaption);
        ++number->value;
        number->update();
    });
    tick.start();
    const Usage from = usageNow();
    Usage to;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), Qt::PreciseTimer, &app, [&] {
        to = usageNow();
        QCoreApplication::quit();
    });
    QApplication::exec();
    printFigures("floor", from, to, "ticks=" + std::to_string(number->value));
    return 0;
}

// The window after a fixed stream: every quantity once, a position far from the origin (a
// condensed value), smoothing off; drawn by the widgets' own painting.
int runShot(int argc, char** argv, const char* file, const char* screenFile) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    live::testing::PtyPair pty;
    live::SelectedPortNumber = 1;
    live::SelectedPortSpeed = QStringLiteral("115200");
    monitor::MonitorDisplay window(live::SerialPortMap({{pty.path(), QStringLiteral("bench")}}));
    if (!window.Load()) return 1;
    window.findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    const auto send = [&](const live::ByteVector& bytes) {
        pty.write(bytes);
        for (int k = 0; k < 50; ++k) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        window.refreshTick();
    };
    live::ByteVector stream;
    live::EncodeGpsPosition(stream, 52.0, -1.0, 2.5);
    send(stream);
    stream.clear();
    live::EncodeAccelerations(stream, 0.75, -1.25);
    live::EncodeCount(stream, 1234);
    live::EncodeGpsPosition(stream, -100.0, 60.0, 2.5);
    live::EncodeGpsSpeed(stream, 27.5, 0.25);
    live::EncodeFlag(stream, 12, true);
    live::EncodeFlag(stream, 13, true);
    for (int type = 14; type <= 18; ++type) live::EncodeFrequency(stream, type, 40.0 + type);
    for (int type = 20; type <= 35; ++type) live::EncodeAnalogue(stream, type, 0.125 * type);
    send(stream);
    for (int k = 0; k < 20; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!window.grab().save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "bench_monitor_load: cannot write %s\n", file);
        return 1;
    }
    if (screenFile != nullptr) {
        const QPixmap shown = window.screen()->grabWindow(window.winId());
        if (!shown.save(QString::fromLocal8Bit(screenFile), "PNG")) {
            std::fprintf(stderr, "bench_monitor_load: cannot write %s\n", screenFile);
            return 1;
        }
    }
    window.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(
            stderr,
            "usage: bench_monitor_load reader|monitor|session|recording|rec-nosync|rec-armed|floor "
            "DEVICE [SECONDS] [RATE]\n"
            "       bench_monitor_load shot FILE [SCREEN_FILE]\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "shot") return runShot(argc, argv, argv[2], argc >= 4 ? argv[3] : nullptr);
    const char* device = argv[2];
    const double seconds = argc >= 4 ? std::atof(argv[3]) : 20.0;
    const int rate = argc == 5 ? std::atoi(argv[4]) : 0;
    if (!(seconds > 0.0) || rate < 0 || rate > 2) {
        std::fprintf(stderr, "bench_monitor_load: SECONDS must be positive, RATE 0, 1 or 2\n");
        return 2;
    }
    if (mode == "reader") return runReader(device, seconds);
    if (mode == "floor") return runFloor(argc, argv, seconds, rate);
    if (mode == "monitor") return runMonitor(argc, argv, device, seconds, rate, Window::Bare);
    if (mode == "session") return runMonitor(argc, argv, device, seconds, rate, Window::Session);
    if (mode == "recording") {
        return runMonitor(argc, argv, device, seconds, rate, Window::Recording);
    }
    if (mode == "rec-nosync") {
        return runMonitor(argc, argv, device, seconds, rate, Window::RecordingNoSync);
    }
    if (mode == "rec-armed") {
        return runMonitor(argc, argv, device, seconds, rate, Window::RecordingArmed);
    }
    std::fprintf(stderr,
                 "bench_monitor_load: unknown mode '%s' (reader, monitor, session, recording, "
                 "rec-nosync, rec-armed or floor)\n",
                 mode.c_str());
    return 2;
}
