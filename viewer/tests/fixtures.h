// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files for the viewer's tests, made once per run from the simulated unit (fixed seed): a
// capture as the monitor records it and the same stream as a raw file.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "sim/recording.h"
#include "viewer/viewerwindow.h"

namespace viewer_test {

inline constexpr int kSeconds = 240;  // three complete laps of the simulated circuit

struct Files {
    QTemporaryDir dir;
    QString capture;  // "sim.k2cap"
    QString raw;      // "sim.bin": the capture's stream without its framing
    QByteArray stream;
};

inline QString WriteBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// The messages of kSeconds of the unit (seed 11), read 230 bytes at a time every 20 ms.
inline const Files& SimFiles() {
    static Files* files = [] {
        auto* f = new Files;
        f->capture = f->dir.filePath(QStringLiteral("sim.k2cap"));
        live::ByteVector stream;
        const std::string error = sim::WriteRecording(QFile::encodeName(f->capture).toStdString(),
                                                      {11, kSeconds, 1700000000000000}, &stream);
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        f->stream = QByteArray(reinterpret_cast<const char*>(stream.data()),
                               static_cast<qsizetype>(stream.size()));
        f->raw = WriteBytes(f->dir, QStringLiteral("sim.bin"), f->stream);
        return f;
    }();
    return *files;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens `path` in `window` and waits for the load to end: true once it has loaded.
inline bool OpenAndWait(viewer::ViewerWindow& window, const QString& path) {
    QSignalSpy loaded(&window, &viewer::ViewerWindow::fileLoaded);
    QSignalSpy failed(&window, &viewer::ViewerWindow::loadFailed);
    if (!window.openFile(path)) return false;
    for (int i = 0; i < 200 && loaded.isEmpty() && failed.isEmpty(); ++i) loaded.wait(50);
    return !loaded.isEmpty();
}

}  // namespace viewer_test
