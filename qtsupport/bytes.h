// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bytes of a QByteArray as the unsigned byte span that the standard-library cores take.

#include <QByteArray>

#include <cstdint>
#include <span>

namespace qtsupport {

// Valid while `bytes` lives and is not changed.
[[nodiscard]] inline std::span<const std::uint8_t> AsByteSpan(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

}  // namespace qtsupport
