// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ending a window program as soon as its window's first frame is on the display, so that its
// start-up can be timed from outside (bench/startup.sh): the configuration tools do it when
// DASHTOOLS_EXIT_AFTER_FIRST_FRAME is set, bench/hello_window.cpp, their baseline, always.

class QObject;

namespace qtsupport {

// The variable that asks a program to end after its first frame.
inline constexpr const char* kExitAfterFirstFrameVariable = "DASHTOOLS_EXIT_AFTER_FIRST_FRAME";

// Whether the environment asks for it.
[[nodiscard]] bool ExitAfterFirstFrameRequested();

// Ends the process with status 0 once `window`'s first paint has been flushed and the display
// server has answered a round trip (so the frame is on the server, not in a buffer). The watcher
// is a child of `window`.
void ExitAfterFirstFrame(QObject& window);

}  // namespace qtsupport
