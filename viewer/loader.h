// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a file in the viewer: a capture or a raw stream of the unit, decoded into a session.
// A plain function, run off the GUI thread by the window.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "session/session.h"

namespace viewer {

struct LoadedFile {
    std::shared_ptr<const session::Session> session;  // nullptr when nothing could be read
    QString path;
    QString error;           // names the file and the reason: "x.k2cap: damaged capture header"
    QString warning;         // read, but not all of it: a torn tail, a damaged record
    bool ioError = false;    // the file could not be opened or read (not its content)
    bool cancelled = false;  // stopped on request; no session
    bool damaged = false;    // its content is damaged (also with a session: a damaged record)
    [[nodiscard]] bool ok() const { return session != nullptr; }
};

// A file in which more than this share of the bytes is in no message is not a stream of the
// unit (a line at 1 % of damaged bytes leaves about 5 % in no message).
inline constexpr double kForeignSkippedShare = 0.5;

// The share of a load's progress given to reading the file; the work after the last read
// (times, laps, plausibility marks, positions: about a third of a long load) takes the rest.
inline constexpr double kReadShare = 0.7;

// progress(share 0..1) is called from the loading thread about every MiB while reading (up to
// kReadShare), then after each step of the work that follows (up to 1, reached when the session
// is complete); `cancel` is polled as often, and ten times a second while a FIFO or device
// gives nothing (a FIFO nobody opened for writing yet). `idleSeconds` above 0: such an input that
// gives nothing for that long is an error. A file that turns out to be no stream of the unit
// (kForeignSkippedShare) is given up after its first MiB, so that an endless one (/dev/zero) ends
// too.
[[nodiscard]] LoadedFile LoadFile(const QString& path,
                                  const std::function<void(double)>& progress = {},
                                  const std::atomic<bool>* cancel = nullptr,
                                  double idleSeconds = 0.0);

}  // namespace viewer
