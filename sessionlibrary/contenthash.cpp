// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/contenthash.h"

#include <xxhash.h>

#include <cstdio>
#include <new>

namespace sessionlibrary {

// Wraps one streaming XXH64 state: the constructor allocates and seeds it, feed() adds bytes in
// order, and value() or hex() reads the hash so far without ending it.
void ContentHash::FreeState::operator()(XXH64_state_s* state) const {
    XXH64_freeState(state);
}

ContentHash::ContentHash() : m_state(XXH64_createState()) {
    if (!m_state) throw std::bad_alloc();
    XXH64_reset(m_state.get(), 0);
}

void ContentHash::feed(std::span<const std::uint8_t> bytes) {
    // An empty span may have a null data().
    if (!bytes.empty()) XXH64_update(m_state.get(), bytes.data(), bytes.size());
}

std::uint64_t ContentHash::value() const {
    return XXH64_digest(m_state.get());
}

std::string ContentHash::hex() const {
    // 16 digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value()));
    return text;
}

}  // namespace sessionlibrary
