// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures and other exports as files. A picture is drawn into memory by the same code as the
// window (so it works without a display, on the offscreen platform), then written by the
// programs' one writing rule (fileio::WriteFileSafely): a link is followed, a FIFO or device
// gets the bytes directly, a folder is refused, and a failed export leaves the old file as it
// was. Messages name the file and give the system's reason:
// Cannot write "/media/a/plot.png": No space left on device

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace plot {

class PlotView;

struct ExportResult {
    bool ok = false;
    QString error;  // names the file and the reason when !ok
};

enum class PictureFormat { Png, Svg };

// Draws onto the painter, over `area`.
using DrawPicture = std::function<void(QPainter& painter, const QRect& area)>;

// A picture of `size` pixels (an SVG at 96 dpi, titled `title`) drawn by `draw` on white (PNG)
// or on nothing (SVG), written to `path`.
[[nodiscard]] ExportResult WritePicture(const QString& path, PictureFormat format, QSize size,
                                        const QString& title, const DrawPicture& draw);
// The picture as an 8-bit palette image with exactly its own colours when it has at most 256 of
// them (every pixel the same, and a PNG of it about a quarter of the data to compress); the
// picture itself otherwise, or when it is not an opaque 32-bit one.
[[nodiscard]] QImage WithExactPalette(const QImage& picture);

// The compression level of EncodePng (libdeflate's, 1 to 12).
inline constexpr int kPngDeflateLevel = 1;
// `picture` as the bytes of a PNG file: an Indexed8 image with its colour table as the palette,
// an RGB32 one as 8-bit RGB; the dots per metre kept; each row filtered by its difference to
// the row above. Empty for any other format, or when
// compressing fails.
[[nodiscard]] QByteArray EncodePng(const QImage& picture);

// `bytes` as the whole content of `path`.
[[nodiscard]] ExportResult WriteWholeFile(const QString& path, const QByteArray& bytes);

// The name a save dialog gave, with the chosen filter's suffix added when it has none (the
// first pattern's: "CSV tables (*.csv)" adds ".csv"); a name with a suffix, or a filter
// without a "*.ext" pattern, leaves it as it is.
[[nodiscard]] QString FileNameWithFilterSuffix(const QString& path, const QString& chosenFilter);
// The same for pictures: ".svg" for the SVG filter ("SVG drawing (*.svg)"), ".png" otherwise.
[[nodiscard]] QString PictureFileName(const QString& path, const QString& chosenFilter);

// PNG of `size` pixels (the view's own size when empty).
[[nodiscard]] ExportResult ExportPng(const PlotView& view, const QString& path, QSize size = {});
// SVG of `size` (in pixels at 96 dpi; the view's own size when empty).
[[nodiscard]] ExportResult ExportSvg(const PlotView& view, const QString& path, QSize size = {});

}  // namespace plot
