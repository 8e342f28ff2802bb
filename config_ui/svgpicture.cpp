#include "svgpicture.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

SvgPicture::SvgPicture(const QString& resource, QWidget* parent)
    : QWidget(parent), m_renderer(resource) {}

void SvgPicture::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    m_renderer.render(&painter, QRectF(rect()));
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
