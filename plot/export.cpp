// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/export.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include <array>

#include "fileio/fileio.h"
#include "plot/plotview.h"
#include "qtsupport/bytes.h"

namespace plot {

namespace {

ExportResult Failed(const QString& path, const QString& reason) {
    return {false, QObject::tr("Cannot write \"%1\": %2").arg(path, reason)};
}

QByteArray RenderPng(QSize size, const DrawPicture& draw) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        draw(painter, QRect(QPoint(0, 0), size));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!WithExactPalette(image).save(&buffer, "PNG")) bytes.clear();
    return bytes;
}

QByteArray RenderSvg(QSize size, const QString& title, const DrawPicture& draw) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    generator.setTitle(title);
    QPainter painter;
    if (!painter.begin(&generator)) return {};
    draw(painter, QRect(QPoint(0, 0), size));
    painter.end();  // the closing tag
    return bytes;
}

}  // namespace

QImage WithExactPalette(const QImage& picture) {
    if (picture.format() != QImage::Format_RGB32 || picture.isNull()) return picture;
    constexpr int kMaxColours = 256;
    // Colours found so far, with their index; a small open-addressed table, since most pixels
    // repeat the colour of the pixel before them and the rest hit in one or two probes.
    constexpr std::size_t kSlots = 1024;  // a power of two, well above kMaxColours
    constexpr QRgb kEmpty = 0;            // no RGB32 pixel is 0: its alpha byte is always 0xff
    std::array<QRgb, kSlots> keys{};
    std::array<uchar, kSlots> indices{};
    QList<QRgb> table;
    QImage indexed(picture.size(), QImage::Format_Indexed8);
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        QRgb last = kEmpty;
        uchar lastIndex = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb colour = in[x];
            if (colour != last) {
                std::size_t slot = (colour * 2654435761u) & (kSlots - 1);
                while (keys[slot] != kEmpty && keys[slot] != colour)
                    slot = (slot + 1) & (kSlots - 1);
                if (keys[slot] == kEmpty) {
                    if (table.size() == kMaxColours) return picture;
                    keys[slot] = colour;
                    indices[slot] = static_cast<uchar>(table.size());
                    table.append(colour);
                }
                last = colour;
                lastIndex = indices[slot];
            }
            out[x] = lastIndex;
        }
    }
    indexed.setColorTable(table);
    indexed.setDotsPerMeterX(picture.dotsPerMeterX());
    indexed.setDotsPerMeterY(picture.dotsPerMeterY());
    return indexed;
}

ExportResult WritePicture(const QString& path, PictureFormat format, QSize size,
                          const QString& title, const DrawPicture& draw) {
    if (size.isEmpty()) return Failed(path, QObject::tr("the picture has no size"));
    const QByteArray bytes =
        format == PictureFormat::Png ? RenderPng(size, draw) : RenderSvg(size, title, draw);
    if (bytes.isEmpty()) {
        return Failed(path, format == PictureFormat::Png
                                ? QObject::tr("the PNG could not be written")
                                : QObject::tr("the SVG could not be started"));
    }
    return WriteWholeFile(path, bytes);
}

ExportResult WriteWholeFile(const QString& path, const QByteArray& bytes) {
    const fileio::WriteResult written = fileio::WriteFileSafely(
        QFile::encodeName(path).toStdString(), qtsupport::AsByteSpan(bytes));
    if (!written.ok()) {
        return Failed(path, QString::fromStdString(written.reason ? written.reason.message()
                                                                  : written.message));
    }
    return {true, {}};
}

QString FileNameWithFilterSuffix(const QString& path, const QString& chosenFilter) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = pattern.match(chosenFilter);
    if (!match.hasMatch()) return path;
    return path + QLatin1Char('.') + match.captured(1);
}

QString PictureFileName(const QString& path, const QString& chosenFilter) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + (chosenFilter.contains(QStringLiteral("*.svg"), Qt::CaseInsensitive)
                       ? QStringLiteral(".svg")
                       : QStringLiteral(".png"));
}

ExportResult ExportPng(const PlotView& view, const QString& path, QSize size) {
    return WritePicture(
        path, PictureFormat::Png, size.isEmpty() ? view.size() : size, {},
        [&view](QPainter& painter, const QRect& area) { view.render(painter, area); });
}

ExportResult ExportSvg(const PlotView& view, const QString& path, QSize size) {
    return WritePicture(
        path, PictureFormat::Svg, size.isEmpty() ? view.size() : size, QObject::tr("Plot"),
        [&view](QPainter& painter, const QRect& area) { view.render(painter, area); });
}

}  // namespace plot
