// SPDX-License-Identifier: GPL-3.0-or-later
#include "svgpicture.h"

#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QResource>

#include "picturerender.h"

// Paints an SVG resource over the whole control from a cached pixmap. paintEvent rebuilds the
// pixmap when the size or the pixel ratio changes, first trying the picture rendered beforehand
// and otherwise rendering the SVG.
SvgPicture::SvgPicture(const QString& resource, const QString& rendered, QWidget* parent)
    : QWidget(parent), m_resource(resource), m_rendered(rendered) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the pixmap covers the whole control
}

SvgPicture::~SvgPicture() = default;

// Created on first use, so the SVG is not parsed as long as the pre-rendered picture serves.
QSvgRenderer& SvgPicture::renderer() const {
    if (!m_renderer) m_renderer = std::make_unique<QSvgRenderer>(m_resource);
    return *m_renderer;
}

// Sets m_picture only on success; on false the caller has to render the SVG itself.
bool SvgPicture::loadRendered(QSize pixels) {
    if (m_rendered.isEmpty()) {
        return false;
    }
    const QResource file(m_rendered);
    // The bytes are decoded straight from the resource data, which works only when they are stored
    // uncompressed.
    if (!file.isValid() || file.compressionAlgorithm() != QResource::NoCompression) {
        return false;
    }
    const std::optional<QImage> image = DecodeRenderedPicture(
        QByteArrayView(file.data(), file.size()), pixels, palette().color(QPalette::Window).rgba());
    if (!image) {
        return false;
    }
    QPixmap picture = QPixmap::fromImage(*image);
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
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_picture.size() != pixels || m_picture.devicePixelRatioF() != ratio) {
        // The pre-rendered picture is tried only at ratio 1; scaled displays get the SVG rendered
        // at their own pixel size.
        m_fromRendered = ratio == 1.0 && loadRendered(pixels);
        if (!m_fromRendered) {
            m_picture =
                RenderSvgPicture(renderer(), size(), ratio, palette().color(QPalette::Window));
        }
    }
    QPainter painter(this);
    const QRect area = event->rect();
    // The target is in logical units, the source in pixels: at ratio 2 an area at (10, 20) of 30 x
    // 40 is copied from (20, 40), 60 x 80.
    painter.drawPixmap(area, m_picture,
                       QRectF(QRectF(area).topLeft() * ratio, QSizeF(area.size()) * ratio));
}

QIcon IconFromSvg(const QString& resource) {
    QSvgRenderer renderer(resource);
    QIcon icon;
    if (!renderer.isValid()) {
        return icon;
    }
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined contents, so it is cleared before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
