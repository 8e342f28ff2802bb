// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the values of each message type go: up to three (quantity, value index) pairs, from the
// one table of quantities. Longitude, Latitude and the derived positions are handled apart by
// their readers. Shared by the session's decoding and the summary's count of rejected samples.

#include <array>

#include "live/messagetypes.h"
#include "live/protocol.h"

namespace session {

inline constexpr int kTypeCodes = live::kLastTypeCode + 1;  // arrays indexed by type code

struct Route {
    int count = 0;
    std::array<int, live::kMaxValues> quantity{};  // static_cast<int>(live::Quantity)
    std::array<int, live::kMaxValues> value{};     // index into the message's values
};

// By type code; count 0 for a type that carries no routed quantity.
[[nodiscard]] const std::array<Route, kTypeCodes>& Routes();

}  // namespace session
