#include "live/port/portselection.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace live {

int SelectedPortNumber = 0;
QString SelectedPortSpeed;

double ExtractNumber(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            kept.push_back(c);
        } else if (c == ',') {
            kept.push_back('.');
        }
    }
    if (kept.empty()) return 0.0;
    double value = 0.0;
    const char* const end = kept.data() + kept.size();
    const auto [stop, error] = std::from_chars(kept.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return 0.0;
    return value;
}

double ExtractNumber(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return ExtractNumber(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

int RoundHalfEven(double value) {
    if (!std::isfinite(value)) return 0;
    const double rounded = std::nearbyint(value);  // default rounding mode: nearest, ties to even
    if (rounded < static_cast<double>(std::numeric_limits<int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int>::max())) {
        return 0;
    }
    return static_cast<int>(rounded);
}

}  // namespace live
