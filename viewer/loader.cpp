// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/loader.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace viewer {

LoadedFile LoadFile(const QString& path, const std::function<void(double)>& progress,
                    const std::atomic<bool>* cancel) {
    LoadedFile loaded;
    loaded.path = path;
    const QByteArray nativePath = QFile::encodeName(path);
    const std::string name = path.toStdString();
    if (QFileInfo(path).isDir()) {
        loaded.error = QStringLiteral("cannot open %1: it is a folder").arg(path);
        loaded.ioError = true;
        return loaded;
    }
    std::FILE* file = std::fopen(nativePath.constData(), "rb");
    if (file == nullptr) {
        loaded.error = QStringLiteral("cannot open %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        loaded.ioError = true;
        return loaded;
    }
    std::uint64_t size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > 0) size = static_cast<std::uint64_t>(end);
        std::rewind(file);
    }
    session::LoadOptions options;
    options.progress = progress;
    options.cancel = cancel;
    auto decoded = std::make_shared<session::Session>();
    const session::LoadResult result = session::LoadSession(file, name, size, options, *decoded);
    std::fclose(file);

    if (result.cancelled) {
        loaded.cancelled = true;
        return loaded;
    }
    if (!result.error.empty()) {
        loaded.error = QString::fromStdString(result.error);
        loaded.ioError = result.status == session::ReadStatus::Ok;  // only a read can fail so
        return loaded;
    }
    const session::StreamStats& stats = decoded->stats();
    if (decoded->empty()) {
        loaded.error = size == 0 ? QStringLiteral("%1: the file is empty").arg(path)
                                 : QStringLiteral(
                                       "%1: no message of the data acquisition unit in its %2 "
                                       "bytes: neither a capture nor a raw stream of the unit")
                                       .arg(path)
                                       .arg(stats.streamBytes);
        return loaded;
    }
    if (static_cast<double>(stats.bytesSkipped) >
        kForeignSkippedShare * static_cast<double>(stats.streamBytes)) {
        loaded.error = QStringLiteral(
                           "%1: %2 % of its bytes are in no message of the data "
                           "acquisition unit: neither a capture nor a raw stream of "
                           "the unit")
                           .arg(path)
                           .arg(100.0 * static_cast<double>(stats.bytesSkipped) /
                                    static_cast<double>(stats.streamBytes),
                                0, 'f', 0);
        return loaded;
    }
    loaded.warning = QString::fromStdString(result.warning);
    loaded.session = std::move(decoded);
    return loaded;
}

}  // namespace viewer
