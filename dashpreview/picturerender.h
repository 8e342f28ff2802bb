// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a picture control draws an SVG picture, shared by the control and by the build step that
// renders the pictures ahead (tools/prerenderpicture.cpp), so that both give the same pixels;
// and the file in which a rendered picture travels in the resources.
//
// A rendered picture file, in the byte order of the machine that wrote it (a file written with
// another byte order reads as damaged, and the control draws the SVG):
//   uint32 magic 0x31584950 ("PIX1" on a little-endian machine)
//   uint32 width, height   pixels
//   uint32 format          QImage::Format of the rows; a 32-bit format
//   uint32 background      QRgb the picture was drawn on; 0: it covers every pixel opaquely,
//                          so it is the same on any background
//   then height rows of width * 4 bytes, top to bottom.

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <array>
#include <optional>

class QSvgRenderer;

namespace dashpreview {

// The picture at size (device-independent pixels) and ratio (device pixels per pixel), drawn on
// the background colour, as the control shows it.
[[nodiscard]] QPixmap RenderSvgPicture(QSvgRenderer& renderer, QSize size, qreal ratio,
                                       const QColor& background);

// A window icon at one of kIconSizes, drawn on a transparent background.
inline constexpr std::array<int, 6> kIconSizes{16, 24, 32, 48, 64, 128};
[[nodiscard]] QPixmap RenderSvgIcon(QSvgRenderer& renderer, int size);

// The file of a rendered picture (background 0: drawn the same on any background). An icon's
// file holds one such file per size of kIconSizes, in that order, each with background 0.
[[nodiscard]] QByteArray EncodeRenderedPicture(const QImage& image, QRgb background);

// The length of a rendered picture file of that many pixels.
[[nodiscard]] qsizetype RenderedPictureBytes(QSize pixels);

// The picture of a rendered picture file when the file is whole, of that pixel size and drawn
// on that background (or on any); nullopt otherwise. The image refers to data, which must
// outlive it, when data is 4-byte aligned; else it is a copy.
[[nodiscard]] std::optional<QImage> DecodeRenderedPicture(QByteArrayView data, QSize pixels,
                                                          QRgb background);

}  // namespace dashpreview
