// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files for the viewer's tests, made once per run from the simulated unit (fixed seed): a
// capture as the monitor records it and the same stream as a raw file.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "session/capture.h"
#include "sim/generator.h"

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
        std::FILE* out = std::fopen(QFile::encodeName(f->capture).constData(), "wb");
        session::FileSink sink(out);
        session::CaptureWriter writer(sink);
        writer.start({1700000000000000, 115200, "/dev/ttyUSB0"});
        sim::Generator generator(11, 115200);
        live::ByteVector bytes;
        std::int64_t micros = 0;
        while (generator.nextDue() < kSeconds * 1000000LL) {
            generator.next(bytes);
            if (bytes.size() >= 230) {
                writer.appendAt(micros, bytes);
                f->stream.append(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
                bytes.clear();
                micros += 20000;
            }
        }
        writer.appendAt(micros, bytes);
        f->stream.append(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qsizetype>(bytes.size()));
        writer.flush();
        std::fclose(out);
        f->raw = WriteBytes(f->dir, QStringLiteral("sim.bin"), f->stream);
        return f;
    }();
    return *files;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace viewer_test
