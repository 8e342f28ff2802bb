// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an hour-sized capture in the viewer's window, on the offscreen platform: from
// openFile() to the plots drawn (decoding off the GUI thread, the document, the channel list,
// the first paint of the panes), beside a plain read of the same file in the same run. The
// capture is the one of bench_session_load: the simulated unit (seed 1, 115200 bit/s), 6300 s
// of messages back to back in reads of 230 bytes, about 41 MB, the size of an hour at the full
// rate of the line.
//
//   bench_viewer_open [repetitions]   times (median of the repetitions, 5 unless given)
//   bench_viewer_open --memory        peak memory of one open in a fresh process
//   --file PATH (first)               that capture instead (bench/long_session.sh)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plot/plotview.h"
#include "sim/recording.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace {

constexpr int kSeconds = 6300;

// Resident memory of this process, now (VmRSS) or at its peak (VmHWM), in bytes.
std::uint64_t memoryLine(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::size_t length = std::strlen(key);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(length)) * 1024;
    }
    return 0;
}

// Baseline: the file read in 1 MiB pieces, nothing done with the bytes.
double readFileMs(const std::string& path) {
    std::vector<char> buffer(std::size_t{1} << 20);
    QElapsedTimer clock;
    clock.start();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::size_t total = 0;
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file)) total += got;
    std::fclose(file);
    if (total == 0) std::exit(2);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// From openFile() to the panes painted; the window shows the speed, as on a first open.
double openMs(viewer::ViewerWindow& window, const QString& path) {
    QEventLoop loop;
    QObject::connect(&window, &viewer::ViewerWindow::fileLoaded, &loop, &QEventLoop::quit);
    QObject::connect(&window, &viewer::ViewerWindow::loadFailed, &loop, [&loop] {
        std::fprintf(stderr, "the capture did not open\n");
        loop.exit(1);
    });
    QElapsedTimer clock;
    clock.start();
    window.openFile(path);
    if (loop.exec() != 0) std::exit(1);
    window.plotView()->repaint();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Every channel with values ticked, one pane each, and drawn.
double showAllMs(viewer::ViewerWindow& window) {
    QElapsedTimer clock;
    clock.start();
    for (const channels::ChannelSpec& spec : window.document().channels()) {
        if (spec.samples > 0) window.showChannel(spec.id);
    }
    window.plotView()->repaint();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);  // no trace in the user's settings
    QCoreApplication::setOrganizationName(QStringLiteral("DashToolsBench"));
    QSettings().clear();
    QString given;
    if (argc > 2 && std::strcmp(argv[1], "--file") == 0) {
        given = QString::fromLocal8Bit(argv[2]);
        argc -= 2;
        argv += 2;
    }
    const bool memory = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
    const int repetitions = !memory && argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir dir;
    const QString path = given.isEmpty() ? dir.filePath(QStringLiteral("hour.k2cap")) : given;
    if (given.isEmpty()) {
        if (const std::string error = sim::WriteRecording(path.toStdString(), {1, kSeconds, 0});
            !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }

    viewer::ViewerWindow window;
    window.resize(1366, 740);
    window.show();
    QCoreApplication::processEvents();

    if (memory) {
        const std::uint64_t before = memoryLine("VmRSS:");
        openMs(window, path);
        showAllMs(window);
        const std::uint64_t peak = memoryLine("VmHWM:");
        const double values = static_cast<double>(window.document().session()->valueBytes());
        std::printf(
            "decoded values %.1f MB; resident before opening %.1f MB, peak %.1f MB; "
            "the open added %.1f MB = %.2f x the values (every channel shown)\n",
            values / 1e6, static_cast<double>(before) / 1e6, static_cast<double>(peak) / 1e6,
            static_cast<double>(peak - before) / 1e6, static_cast<double>(peak - before) / values);
        std::printf("file %.1f MiB, peak %.1f MiB = the file + %.1f MiB\n",
                    static_cast<double>(QFileInfo(path).size()) / 1048576.0,
                    static_cast<double>(peak) / 1048576.0,
                    static_cast<double>(static_cast<std::int64_t>(peak) - QFileInfo(path).size()) /
                        1048576.0);
        return 0;
    }

    std::vector<double> reads;
    std::vector<double> opens;
    std::vector<double> shows;
    std::uint64_t messages = 0;
    for (int i = 0; i < repetitions; ++i) {
        reads.push_back(readFileMs(path.toStdString()));
        // A new window each time: nothing remembered, the speed shown.
        QSettings().clear();
        viewer::ViewerWindow fresh;
        fresh.resize(1366, 740);
        fresh.show();
        QCoreApplication::processEvents();
        opens.push_back(openMs(fresh, path));
        shows.push_back(showAllMs(fresh));
        messages = fresh.document().session()->stats().totalMessages;
    }
    const double read = median(reads);
    std::printf("capture %.1f MB, %llu messages; median of %d\n",
                static_cast<double>(QFileInfo(path).size()) / 1e6,
                static_cast<unsigned long long>(messages), repetitions);
    std::printf("read the file:                      %8.1f ms   1\n", read);
    std::printf("open until the plots are drawn:     %8.1f ms   %.1f\n", median(opens),
                median(opens) / read);
    std::printf("then tick every channel and draw:   %8.1f ms   %.1f\n", median(shows),
                median(shows) / read);
    return 0;
}
