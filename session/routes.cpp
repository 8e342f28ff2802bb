// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/routes.h"

namespace session {

namespace {

// Groups the table of quantities by type code, in that table's order, so that decoding a message
// needs one array lookup; quantities with a negative value index come from no message value and
// get no route.
std::array<Route, kTypeCodes> makeRoutes() {
    std::array<Route, kTypeCodes> routes{};
    for (const live::QuantityInfo& info : live::Quantities()) {
        if (info.valueIndex < 0 || info.quantity == live::Quantity::Longitude ||
            info.quantity == live::Quantity::Latitude) {
            continue;
        }
        Route& route = routes[static_cast<std::size_t>(info.typeCode)];
        route.quantity[static_cast<std::size_t>(route.count)] = static_cast<int>(info.quantity);
        route.value[static_cast<std::size_t>(route.count)] = info.valueIndex;
        ++route.count;
    }
    return routes;
}

}  // namespace

const std::array<Route, kTypeCodes>& Routes() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::array<Route, kTypeCodes> table = makeRoutes();
    return table;
}

}  // namespace session
