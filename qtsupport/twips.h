// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Places and sizes of the original windows are given in twips, 1/1440 inch: 15 twips are one
// pixel at 96 dots per inch. Qt scales the pixels on high-density screens.

#include <QRect>

namespace qtsupport {

inline constexpr int kTwipsPerPixel = 15;

// Nearest pixel (every size in the layout tables is a whole number of pixels; positions computed
// from them may not be).
[[nodiscard]] constexpr int TwipsToPixels(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

[[nodiscard]] constexpr QRect TwipsRect(int left, int top, int width, int height) {
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

}  // namespace qtsupport
