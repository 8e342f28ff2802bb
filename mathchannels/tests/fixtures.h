// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small series for the math channel tests, and a session of the simulated unit.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mathchannels/series.h"
#include "session/session.h"
#include "sim/recording.h"

namespace mathchannels::testing {

struct Owned {
    std::vector<double> time;
    std::vector<double> values;
    [[nodiscard]] SeriesView view() const { return {time, values, {}}; }
};

// `seconds` of the simulated unit (seed 1), decoded.
inline session::Session SimulatedSession(int seconds) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("mathchannels_" + std::to_string(seconds) + "_" + std::to_string(::getpid()) + ".k2cap");
    session::Session s;
    if (sim::WriteRecording(path.string(), {1, seconds, 0}).empty()) {
        (void)session::LoadSessionFile(path.string(), {}, s);
    }
    std::filesystem::remove(path);
    return s;
}

}  // namespace mathchannels::testing
