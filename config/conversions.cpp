// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/conversions.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace config {

namespace {

constexpr std::size_t kMaxNumberTextLength = 40;

[[nodiscard]] bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

[[nodiscard]] std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

[[nodiscard]] std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A piece of the mantissa: digits with an optional leading minus sign. A lone minus sign, a
// minus sign anywhere else (also behind the digits) or no digits at all is not a number.
[[nodiscard]] std::optional<double> readPiece(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && piece.front() == '-') {
        negative = true;
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    for (const char c : piece) {
        if (!isDigit(c)) return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

double TextToNumber(std::string_view text) {
    std::string dotted(text);
    for (char& c : dotted) {
        if (c == ',') c = '.';
    }
    return ParseNumber(dotted);
}

double ParseNumber(std::string_view text) {
    text = trimSpaces(text);
    if (text.empty()) return 0.0;
    std::string upper(text.substr(0, kMaxNumberTextLength));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::string_view rest = upper;

    bool negate = false;
    if (!rest.empty() && rest.front() == '-') {
        negate = true;
        rest.remove_prefix(1);
    }

    double power = 1.0;
    const std::vector<std::string_view> exponentPieces = splitAt(rest, 'E');
    if (exponentPieces.size() >= 2) {
        std::string exponentText;
        for (const char c : exponentPieces[1]) {
            if (isDigit(c) || c == '-') exponentText.push_back(c);
        }
        if (!exponentText.empty()) {
            // v: an optional minus sign and the digits up to the first non-digit; 0 when no
            // digit follows. Saturates far beyond the double range, where the power over- or
            // underflows anyway.
            std::size_t i = 0;
            const bool negativeExponent = exponentText[0] == '-';
            if (negativeExponent) i = 1;
            long long v = 0;
            for (; i < exponentText.size() && isDigit(exponentText[i]); ++i) {
                if (v < 100000) v = v * 10 + (exponentText[i] - '0');
            }
            power = std::pow(10.0, static_cast<double>(negativeExponent ? -v : v));
            if (!std::isfinite(power)) return 0.0;
        }
        rest = exponentPieces[0];
    }

    std::string mantissa;
    for (const char c : rest) {
        if (isDigit(c) || c == '.' || c == '-') mantissa.push_back(c);
    }
    if (mantissa.empty()) return 0.0;
    const std::vector<std::string_view> pieces = splitAt(mantissa, '.');

    double fraction = 0.0;
    if (pieces.size() >= 2 && !pieces[1].empty()) {
        const std::optional<double> digits = readPiece(pieces[1]);
        if (!digits) return 0.0;
        fraction = *digits;
        while (std::fabs(fraction) >= 1.0) fraction /= 10.0;
        for (std::string_view zeros = pieces[1]; !zeros.empty() && zeros.front() == '0';
             zeros.remove_prefix(1)) {
            fraction /= 10.0;
        }
    }
    const std::optional<double> whole = pieces[0].empty() ? 0.0 : readPiece(pieces[0]);
    if (!whole) return 0.0;

    double result = power * (*whole + fraction);
    if (!std::isfinite(result)) return 0.0;
    if (negate) result = -result;
    return result;
}

double ClampValue(double low, double value, double high) {
    if (!(value >= low)) return low;  // also a NaN value
    if (value > high) return high;
    return value;
}

void FilterText(std::string& text, int n) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == ' ') {
            kept.push_back(c);
        }
    }
    const std::size_t width = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::string filtered(trimSpaces(kept).substr(0, width));
    filtered.resize(width, ' ');
    text = std::move(filtered);
}

std::array<std::uint8_t, 4> NumberToBytes(double value) {
    std::array<std::uint8_t, 4> bytes{};
    if (value == 0.0 || std::isnan(value)) return bytes;
    // Beyond the largest FileFloat (2^129 and up, infinities) the value saturates to the
    // largest magnitude of its sign; the checks keep stored numbers far below that.
    constexpr double kLargest = 0x1.fffffep+128;
    value = std::fmax(-kLargest, std::fmin(value, kLargest));

    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto sign = static_cast<unsigned>(bits >> 63);
    const auto exponent = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int fileExponent = exponent - 896;  // rebias from 1023 to 127
    // Below 2^-127 the exponent does not fit: such a value is written as zero, which is also
    // what the reader makes of the tiniest FileFloats.
    if (fileExponent < 0) return bytes;

    const auto top23 = static_cast<std::uint32_t>(fraction >> 29);  // cut, not rounded
    bytes[0] = static_cast<std::uint8_t>((sign << 7) | ((top23 >> 16) & 0x7F));
    bytes[1] = static_cast<std::uint8_t>((top23 >> 8) & 0xFF);
    bytes[2] = static_cast<std::uint8_t>(top23 & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(fileExponent);
    return bytes;
}

void PutNumberBytes(std::span<std::uint8_t> bytes, std::size_t position, double value) {
    const std::array<std::uint8_t, 4> encoded = NumberToBytes(value);
    for (std::size_t i = 0; i < encoded.size(); ++i) bytes[position + i] = encoded[i];
}

double BytesToStoredNumber(std::span<const std::uint8_t> bytes, std::size_t position) {
    const std::uint64_t sign = bytes[position] >> 7;
    const std::uint64_t fraction = (std::uint64_t{bytes[position] & 0x7Fu} << 16) |
                                   (std::uint64_t{bytes[position + 1]} << 8) |
                                   std::uint64_t{bytes[position + 2]};
    const std::uint64_t exponent = std::uint64_t{bytes[position + 3]} + 896;
    return std::bit_cast<double>((sign << 63) | (exponent << 52) | (fraction << 29));
}

double BytesToNumber(std::span<const std::uint8_t> bytes, std::size_t position) {
    const double exact = BytesToStoredNumber(bytes, position);
    // 24 significant bits times 10^8 (2^8 * 5^8, 19 bits for the odd part) fit a double, so
    // the scaled value is exact and nearbyint rounds an exact half to the even neighbour.
    const double scaled = std::nearbyint(exact * 1e8);
    return scaled / 1e8 + 0.0;  // + 0.0 turns a negative zero into zero
}

}  // namespace config
