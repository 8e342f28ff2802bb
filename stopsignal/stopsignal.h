// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGINT and SIGTERM (Ctrl+C, kill) as a request to stop: the program finishes what it is doing
// (a report, a file put in place) instead of ending at once. The POSIX handlers are installed
// without SA_RESTART, so that a blocking read in the main thread returns EINTR and its loop sees
// the request at once; elsewhere std::signal sets the same flag.

#include <atomic>

class QCoreApplication;

namespace stopsignal {

// Call once at start-up, before any other thread starts.
void InstallStopHandlers();

// A write past the file-size limit (`ulimit -f`) then fails with EFBIG ("File too large"),
// reported as any failed write, instead of SIGXFSZ ending the program with a half-done file
// and no message. Call once at start-up in every program that writes files.
void IgnoreFileSizeSignal();

// Set once a stop was requested; cores poll it between pieces of work.
[[nodiscard]] const std::atomic<bool>& StopFlag();
[[nodiscard]] inline bool StopRequested() {
    return StopFlag().load();
}

// Ends `app`'s event loop (QCoreApplication::quit) when a stop is requested; a request made
// before the loop starts ends it as soon as it runs.
void QuitOnStopRequest(QCoreApplication& app);

}  // namespace stopsignal
