// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackviews/export.h"

#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "trackviews/trackmapview.h"

namespace trackviews {

namespace {

plot::ExportResult Failed(const QString& path, const QString& reason) {
    return {false, QObject::tr("Cannot write \"%1\": %2").arg(path, reason)};
}

plot::ExportResult Commit(QSaveFile& file, const QString& path) {
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Failed(path, reason);
    }
    if (!file.commit()) return Failed(path, file.errorString());
    return {true, {}};
}

}  // namespace

plot::ExportResult ExportMapPng(const TrackMapView& view, const QString& path, QSize size) {
    if (size.isEmpty()) size = view.size();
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
    return Commit(file, path);
}

plot::ExportResult ExportMapSvg(const TrackMapView& view, const QString& path, QSize size) {
    if (size.isEmpty()) size = view.size();
    if (size.isEmpty()) return Failed(path, QObject::tr("the picture has no size"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Failed(path, file.errorString());
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    generator.setTitle(QObject::tr("Track map"));
    {
        QPainter painter;
        if (!painter.begin(&generator)) {
            file.cancelWriting();
            return Failed(path, QObject::tr("the SVG could not be started"));
        }
        view.render(painter, QRect(QPoint(0, 0), size));
    }
    return Commit(file, path);
}

plot::ExportResult ExportLapTableCsv(std::span<const engineering::LapRow> rows,
                                     const QString& path) {
    session::StringTextSink sink;
    const session::ExportResult written = engineering::WriteLapTableCsv(rows, sink);
    if (!written.ok) return Failed(path, QString::fromStdString(written.error));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Failed(path, file.errorString());
    const std::string& text = sink.text();
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Failed(path, reason);
    }
    return Commit(file, path);
}

}  // namespace trackviews
