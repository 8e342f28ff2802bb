// SPDX-License-Identifier: GPL-3.0-or-later
#include "svgpicture.h"

#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

SvgPicture::SvgPicture(const QString& resource, QWidget* parent)
    : QWidget(parent), m_resource(resource) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the pixmap covers the whole control
}

SvgPicture::~SvgPicture() = default;

QSvgRenderer& SvgPicture::renderer() const {
    if (!m_renderer) m_renderer = std::make_unique<QSvgRenderer>(m_resource);
    return *m_renderer;
}

void SvgPicture::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_picture.size() != pixels || m_picture.devicePixelRatioF() != ratio) {
        m_picture = QPixmap(pixels);
        m_picture.setDevicePixelRatio(ratio);
        // On the window's background, as drawing straight onto the window gives it (within one
        // level of a colour channel on some anti-aliased edges).
        m_picture.fill(palette().color(QPalette::Window));
        QPainter picturePainter(&m_picture);
        renderer().render(&picturePainter, QRectF(rect()));
    }
    QPainter painter(this);
    const QRect area = event->rect();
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
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
