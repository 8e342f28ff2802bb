// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session of the simulated unit with a fixed seed, decoded as a capture would be.

#include <memory>

#include "live/encoder.h"
#include "session/session.h"
#include "sim/simulatedunit.h"

namespace trackviews {

inline std::shared_ptr<const session::Session> SimulatedSession(double seconds,
                                                                std::uint64_t seed) {
    sim::UnitSettings settings;
    settings.seed = seed;
    sim::SimulatedUnit unit(settings);
    live::ByteVector bytes;
    unit.generateUntil(seconds, bytes);
    session::SessionBuilder builder(bytes.size());
    builder.feed(bytes);
    return std::make_shared<const session::Session>(builder.finish());
}

}  // namespace trackviews
