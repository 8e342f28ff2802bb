// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/loader.h"

#include "session/input.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace viewer {

// Turns a path into a decoded session, or into the reason why there is none. The input is opened
// first, then read and decoded into a fresh session, and the session's statistics are judged last,
// since an input can decode without an error and still hold nothing of the unit. Each stage that
// fails returns early, with the flags telling an unreadable file, damaged content and a cancelled
// load apart. The session is attached only at the very end, so ok() is true only when every check
// has passed.
LoadedFile LoadFile(const QString& path, const std::function<void(double)>& progress,
                    const std::atomic<bool>* cancel, double idleSeconds) {
    LoadedFile loaded;
    loaded.path = path;
    if (QFileInfo(path).isDir()) {
        loaded.error = QStringLiteral("cannot open %1: it is a folder").arg(path);
        loaded.ioError = true;
        return loaded;
    }
    // Without a cancel flag this check never asks to stop, so only the idle limit can end a wait
    // in open().
    const session::Input::StopCheck stop = [cancel] { return cancel != nullptr && cancel->load(); };
    session::Input input;
    input.setIdleLimit(idleSeconds);
    switch (input.open(QFile::encodeName(path).toStdString(), path.toStdString(), stop)) {
        case session::Input::Opened::Ok:
            break;
        case session::Input::Opened::Failed:
            loaded.error = QString::fromStdString(input.error());
            loaded.ioError = true;
            return loaded;
        case session::Input::Opened::Stopped:
            // Stopped stands for two outcomes: the idle limit ran out, which is an error to show,
            // or the caller cancelled, which carries no error text.
            if (input.timedOut()) {
                loaded.error = QStringLiteral(
                                   "nothing came from %1 for %2 s (no program opened it for "
                                   "writing)")
                                   .arg(path)
                                   .arg(idleSeconds);
                loaded.ioError = true;
            } else {
                loaded.cancelled = true;
            }
            return loaded;
    }
    const std::uint64_t size = input.size();
    session::LoadOptions options;
    if (progress) {
        // Both stages are mapped onto one scale: half of the reading gives 0.7 * 0.5 = 0.35, half
        // of the work after it 0.7 + 0.3 * 0.5 = 0.85.
        options.progress = [&progress](double share) { progress(kReadShare * share); };
        options.finishProgress = [&progress](double share) {
            progress(kReadShare + (1.0 - kReadShare) * share);
        };
    }
    options.cancel = cancel;
    options.foreignShare = kForeignSkippedShare;
    options.idleSeconds = idleSeconds;
    auto decoded = std::make_shared<session::Session>();
    const session::LoadResult result = session::LoadSessionInput(input, options, *decoded);

    if (result.cancelled) {
        loaded.cancelled = true;
        return loaded;
    }
    if (!result.error.empty()) {
        loaded.error = QString::fromStdString(result.error);
        loaded.ioError = result.ioError;
        loaded.damaged = !result.ioError;
        return loaded;
    }
    const session::StreamStats& stats = decoded->stats();
    // Not a reason to return: the messages before the damaged record are still shown, with the
    // warning set below.
    loaded.damaged = result.status == session::ReadStatus::DamagedRecord;
    if (decoded->empty()) {
        // The reader's reason first: "damaged record at byte 42", a torn first record.
        if (!result.warning.empty()) {
            loaded.error = QString::fromStdString(result.warning);
        } else if (decoded->source().format == session::CaptureFormat::Capture &&
                   stats.records == 0) {
            loaded.error =
                QStringLiteral("%1: a capture without a record: nothing was recorded").arg(path);
        } else if (stats.streamBytes == 0 && size == 0) {
            loaded.error = QStringLiteral("%1: the file is empty").arg(path);
        } else {
            loaded.error = QStringLiteral(
                               "%1: no message of the data acquisition unit in its %2 bytes: "
                               "neither a capture nor a raw stream of the unit")
                               .arg(path)
                               .arg(stats.streamBytes);
            loaded.damaged = true;
        }
        return loaded;
    }
    // Exactly half passes: with 1000 bytes, 500 skipped are accepted and 501 refused. An empty
    // stream cannot reach the division, as 0 > 0 is false.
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
        loaded.damaged = true;
        return loaded;
    }
    loaded.warning = QString::fromStdString(result.warning);
    loaded.session = std::move(decoded);
    return loaded;
}

}  // namespace viewer
