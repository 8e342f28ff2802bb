// SPDX-License-Identifier: GPL-3.0-or-later
#include "dashpreview/picturerender.h"

#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <cstdint>
#include <cstring>

namespace dashpreview {

namespace {
constexpr std::uint32_t kMagic = 0x31584950;
constexpr std::size_t kHeaderWords = 5;
constexpr std::size_t kHeaderBytes = kHeaderWords * sizeof(std::uint32_t);
}  // namespace

// Paints in device-independent coordinates onto a pixmap counted in device pixels: a size of 100 x
// 50 at ratio 1.5 allocates 150 x 75.
QPixmap RenderSvgPicture(QSvgRenderer& renderer, QSize size, qreal ratio,
                         const QColor& background) {
    QPixmap picture((QSizeF(size) * ratio).toSize());
    // Must come before the painter is opened, which takes its scale from the pixmap; without it
    // the picture would fill only part of the pixmap at ratios above 1.
    picture.setDevicePixelRatio(ratio);
    // On the window's background, as drawing straight onto the window gives it (within one
    // level of a colour channel on some anti-aliased edges).
    picture.fill(background);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return picture;
}

QPixmap RenderSvgIcon(QSvgRenderer& renderer, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    return pixmap;
}

// An image that is not 32 bits deep, a null one included, gives an empty array. The caller answers
// for background 0 being true of the pixels; it is stored unchecked.
QByteArray EncodeRenderedPicture(const QImage& image, QRgb background) {
    if (image.depth() != 32) {
        return {};
    }
    const std::array<std::uint32_t, kHeaderWords> header{
        kMagic, static_cast<std::uint32_t>(image.width()),
        static_cast<std::uint32_t>(image.height()), static_cast<std::uint32_t>(image.format()),
        background};
    const auto rowBytes = static_cast<qsizetype>(image.width()) * 4;
    QByteArray file(static_cast<qsizetype>(kHeaderBytes) + rowBytes * image.height(),
                    Qt::Uninitialized);
    std::memcpy(file.data(), header.data(), kHeaderBytes);
    // Row by row, because an image's lines may be padded while the file's never are.
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(file.data() + static_cast<qsizetype>(kHeaderBytes) + rowBytes * y,
                    image.constScanLine(y), static_cast<std::size_t>(rowBytes));
    }
    return file;
}

qsizetype RenderedPictureBytes(QSize pixels) {
    // Widened before multiplying, so that large sizes do not overflow int. 2 x 2 pixels give 20 +
    // 16 = 36 bytes.
    return static_cast<qsizetype>(kHeaderBytes) + qsizetype{pixels.width()} * pixels.height() * 4;
}

std::optional<QImage> DecodeRenderedPicture(QByteArrayView data, QSize pixels, QRgb background) {
    if (static_cast<std::size_t>(data.size()) < kHeaderBytes) {
        return std::nullopt;
    }
    std::array<std::uint32_t, kHeaderWords> header{};
    // Copied out rather than read in place, since data may start at any address.
    std::memcpy(header.data(), data.data(), kHeaderBytes);
    const auto [magic, width, height, format, drawnOn] = header;
    const auto rowBytes = static_cast<qsizetype>(pixels.width()) * 4;
    if (magic != kMagic || pixels.isEmpty() ||
        width != static_cast<std::uint32_t>(pixels.width()) ||
        height != static_cast<std::uint32_t>(pixels.height()) ||
        data.size() != RenderedPictureBytes(pixels) || (drawnOn != 0 && drawnOn != background)) {
        return std::nullopt;
    }
    const auto imageFormat = static_cast<QImage::Format>(format);
    // The number comes from the file, so its range is tested before Qt is asked about it as a
    // format.
    if (format == 0 || format >= QImage::NImageFormats ||
        QImage::toPixelFormat(imageFormat).bitsPerPixel() != 32) {
        return std::nullopt;
    }
    const auto* rows = reinterpret_cast<const uchar*>(data.data()) + kHeaderBytes;
    // QImage needs 32-bit aligned rows. The const pointer makes the image read-only over data: a
    // later write to it detaches into a copy first.
    if (reinterpret_cast<std::uintptr_t>(rows) % 4 == 0) {
        return QImage(rows, pixels.width(), pixels.height(), rowBytes, imageFormat);
    }
    QImage copy(pixels, imageFormat);
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(copy.scanLine(y), rows + rowBytes * y, static_cast<std::size_t>(rowBytes));
    }
    return copy;
}

}  // namespace dashpreview
