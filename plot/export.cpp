// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/export.h"

#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "plot/plotview.h"

namespace plot {

namespace {

QSize SizeOrView(const PlotView& view, QSize size) {
    return size.isEmpty() ? view.size() : size;
}

ExportResult Failed(const QString& path, const QString& reason) {
    return {false, QObject::tr("Cannot write \"%1\": %2").arg(path, reason)};
}

}  // namespace

ExportResult ExportPng(const PlotView& view, const QString& path, QSize size) {
    size = SizeOrView(view, size);
    if (size.isEmpty()) return Failed(path, QObject::tr("the picture has no size"));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view.render(painter, QRect(QPoint(0, 0), size));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Failed(path, file.errorString());
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return Failed(path, QObject::tr("the PNG could not be written"));
    }
    if (!file.commit()) return Failed(path, file.errorString());
    return {true, {}};
}

ExportResult ExportSvg(const PlotView& view, const QString& path, QSize size) {
    size = SizeOrView(view, size);
    if (size.isEmpty()) return Failed(path, QObject::tr("the picture has no size"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Failed(path, file.errorString());
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    generator.setTitle(QObject::tr("Plot"));
    {
        QPainter painter;
        if (!painter.begin(&generator)) {
            file.cancelWriting();
            return Failed(path, QObject::tr("the SVG could not be started"));
        }
        view.render(painter, QRect(QPoint(0, 0), size));
    }
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Failed(path, reason);
    }
    if (!file.commit()) return Failed(path, file.errorString());
    return {true, {}};
}

}  // namespace plot
