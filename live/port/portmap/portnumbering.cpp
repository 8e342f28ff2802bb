// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/port/portmap/portnumbering.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

namespace live {

namespace {

[[nodiscard]] bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

[[nodiscard]] std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

[[nodiscard]] std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// 0: USB and ACM adapters, 1: Bluetooth serial, 2: built-in UARTs and everything else.
[[nodiscard]] int deviceGroup(std::string_view path) {
    // Only the last path component is judged, in lower case, so a directory name cannot affect the
    // group. "ttyUSB0" matches by prefix, "cu.usbserial" by the search for "usb".
    const std::string name = lowerAscii(fileName(path));
    if (name.starts_with("ttyusb") || name.starts_with("ttyacm") ||
        name.find("usb") != std::string::npos) {
        return 0;
    }
    if (name.starts_with("rfcomm") || name.find("bluetooth") != std::string::npos) return 1;
    return 2;
}

}  // namespace

std::string PortEntryText(int portNumber) {
    return std::string(kPortEntryPrefix) + std::to_string(portNumber);
}

int PortNumberOfEntry(std::string_view entry) {
    // The prefix is skipped by length and not compared. An entry no longer than the prefix leaves
    // an empty text and so gives 0.
    const std::string_view number =
        entry.size() > kPortEntryPrefix.size() ? entry.substr(kPortEntryPrefix.size()) : "";
    return RoundHalfEven(ExtractNumber(number));
}

// Drops every character except digits, minus and point, and turns a comma into a point: "1,5 m"
// gives 1.5.
double ExtractNumber(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (isDigit(c) || c == '-' || c == '.') {
            kept.push_back(c);
        } else if (c == ',') {
            kept.push_back('.');
        }
    }
    if (kept.empty()) return 0.0;
    double value = 0.0;
    const char* const end = kept.data() + kept.size();
    const auto [stop, error] = std::from_chars(kept.data(), end, value);
    // The whole kept text must be one number. "1-2" stops at the minus and gives 0, not 1.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return 0.0;
    return value;
}

int RoundHalfEven(double value) {
    if (!std::isfinite(value)) return 0;
    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    const double rounded = std::nearbyint(value);  // default rounding mode: nearest, ties to even
    // Checked before the cast, because converting a double that does not fit into int is undefined
    // behaviour.
    if (rounded < static_cast<double>(std::numeric_limits<int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int>::max())) {
        return 0;
    }
    return static_cast<int>(rounded);
}

// Walks both texts together, comparing digit runs as numbers and other characters by code, so
// "ttyS2" comes before "ttyS10".
bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i;
            std::size_t jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
            // Compare the digit runs by value: skip leading zeros, then length, then digits.
            std::size_t iStart = i;
            std::size_t jStart = j;
            while (iStart + 1 < iEnd && a[iStart] == '0') ++iStart;
            while (jStart + 1 < jEnd && b[jStart] == '0') ++jStart;
            const std::size_t iLen = iEnd - iStart;
            const std::size_t jLen = jEnd - jStart;
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare correctly as text. Nothing is converted, so long runs cannot overflow.
            if (iLen != jLen) return iLen < jLen;
            const int cmp = a.substr(iStart, iLen).compare(b.substr(jStart, jLen));
            if (cmp != 0) return cmp < 0;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one text is used up here, so the one that is a prefix of the other comes first:
    // "ttyS" before "ttyS1".
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;  // equal by value ("ttyS01" and "ttyS1"): any fixed order
}

std::vector<std::string> OrderSerialDevices(std::vector<std::string> names) {
    // The group outranks the name: ttyS0, ttyUSB10, ttyUSB2 becomes ttyUSB2, ttyUSB10, ttyS0.
    // Directories are ignored, and devices with the same file name keep their incoming order
    // because the sort is stable.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int groupA = deviceGroup(a);
        const int groupB = deviceGroup(b);
        if (groupA != groupB) return groupA < groupB;
        return NaturalLess(fileName(a), fileName(b));
    });
    return names;
}

}  // namespace live
