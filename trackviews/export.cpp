// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackviews/export.h"

#include <QPainter>

#include "trackviews/trackmapview.h"

namespace trackviews {

namespace {

// Writes the track map as a PNG or SVG picture and the lap table as CSV. Both map exports go
// through ExportMap and differ only in the format they pass; an empty size becomes the view's own,
// and a callback lets the view paint itself into the area plot::WritePicture provides.
plot::ExportResult ExportMap(const TrackMapView& view, const QString& path, QSize size,
                             plot::PictureFormat format) {
    return plot::WritePicture(
        path, format, size.isEmpty() ? view.size() : size, QObject::tr("Track map"),
        [&view](QPainter& painter, const QRect& area) { view.render(painter, area); });
}

}  // namespace

plot::ExportResult ExportMapPng(const TrackMapView& view, const QString& path, QSize size) {
    return ExportMap(view, path, size, plot::PictureFormat::Png);
}

plot::ExportResult ExportMapSvg(const TrackMapView& view, const QString& path, QSize size) {
    return ExportMap(view, path, size, plot::PictureFormat::Svg);
}

plot::ExportResult ExportLapTableCsv(const engineering::LapTableData& table, const QString& path) {
    session::StringTextSink sink;
    // The CSV is first built whole in memory, so an error here returns before the file at path is
    // touched.
    const session::ExportResult written =
        engineering::WriteLapTableCsv(table, engineering::kViewerLapColumns, sink);
    if (!written.ok) {
        return {false, QObject::tr("Cannot write \"%1\": %2")
                           .arg(path, QString::fromStdString(written.error))};
    }
    const std::string& text = sink.text();
    return plot::WriteWholeFile(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace trackviews
