// SPDX-License-Identifier: GPL-3.0-or-later
#include "dashpreview/svgpicture.h"

#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <vector>

#include "dashpreview/picturerender.h"

namespace dashpreview {

// Draws a picture at the widget's size in device pixels, either from pixels rendered beforehand or
// from the SVG, and keeps the result as a pixmap. Painting compares that pixmap with the current
// size and device pixel ratio, replaces it on a mismatch and then copies just the exposed area.
// The SVG is opened only when the rendered pixels cannot be used or its validity is asked for. The
// icon function makes the same choice for a series of sizes packed in one resource.
SvgPicture::SvgPicture(const QString& resource, const QString& rendered, QWidget* parent)
    : QWidget(parent), m_resource(resource), m_rendered(rendered) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the pixmap covers the whole control
}

SvgPicture::~SvgPicture() = default;

QSvgRenderer& SvgPicture::renderer() const {
    if (!m_renderer) m_renderer = std::make_unique<QSvgRenderer>(m_resource);
    return *m_renderer;
}

bool SvgPicture::loadRendered(QSize pixels) {
    if (m_rendered.isEmpty()) {
        return false;
    }
    const QResource file(m_rendered);
    if (!file.isValid()) {
        return false;
    }
    // Compressed in the program (mostly flat colour: a tenth of its size or less), unpacked here.
    const QByteArray bytes = file.uncompressedData();
    const std::optional<QImage> image =
        DecodeRenderedPicture(bytes, pixels, palette().color(QPalette::Window).rgba());
    if (!image) {
        return false;
    }
    // The image reads `bytes`, which end here: the pixmap gets a copy of its own.
    QPixmap picture = QPixmap::fromImage(image->copy());
    // A display whose pixmaps hold another pixel format (16-bit colour) would have rendered
    // other pixels.
    if (picture.isNull() || picture.toImage().format() != image->format()) {
        return false;
    }
    m_picture = std::move(picture);
    return true;
}

void SvgPicture::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    // Device pixels, rounded to whole ones: a width of 101 at a ratio of 1.5 gives 151.5, so 152.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_picture.size() != pixels || m_picture.devicePixelRatioF() != ratio) {
        // The ratio is tested first, so on a scaled display the rendered resource is not even
        // unpacked.
        m_fromRendered = ratio == 1.0 && loadRendered(pixels);
        if (!m_fromRendered) {
            m_picture =
                RenderSvgPicture(renderer(), size(), ratio, palette().color(QPalette::Window));
        }
    }
    QPainter painter(this);
    const QRect area = event->rect();
    // The source rectangle counts in the pixmap's own pixels: at a ratio of 2, an area at (10, 20)
    // is read from (20, 40).
    painter.drawPixmap(area, m_picture,
                       QRectF(QRectF(area).topLeft() * ratio, QSizeF(area.size()) * ratio));
}

QIcon IconFromSvg(const QString& resource, const QString& rendered) {
    QIcon icon;
    if (!rendered.isEmpty()) {
        const QResource file(rendered);
        if (file.isValid()) {
            const QByteArray data = file.uncompressedData();
            QByteArrayView rest(data);
            std::vector<QPixmap> pixmaps;
            for (const int size : kIconSizes) {
                const qsizetype bytes = RenderedPictureBytes({size, size});
                // The length is checked before the view is cut, because first() must not reach
                // past the end.
                const std::optional<QImage> image =
                    rest.size() < bytes ? std::nullopt
                                        : DecodeRenderedPicture(rest.first(bytes), {size, size}, 0);
                if (!image) {
                    break;
                }
                pixmaps.push_back(QPixmap::fromImage(image->copy()));  // `data` ends here
                rest = rest.sliced(bytes);
            }
            // All or nothing: a short resource, a failed decode or leftover bytes leave the icon
            // still empty for the SVG path below.
            if (pixmaps.size() == kIconSizes.size() && rest.isEmpty()) {
                for (const QPixmap& pixmap : pixmaps) {
                    icon.addPixmap(pixmap);
                }
                return icon;
            }
        }
    }
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) {
        return icon;
    }
    for (const int size : kIconSizes) {
        icon.addPixmap(RenderSvgIcon(renderer, size));
    }
    return icon;
}

}  // namespace dashpreview
