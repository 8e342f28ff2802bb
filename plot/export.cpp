// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/export.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "fileio/fileio.h"
#include "plot/plotview.h"
#include "qtsupport/bytes.h"

namespace plot {

namespace {

// The two-argument arg() fills both places in one pass, so a path that itself contains "%2" is
// shown as it is instead of being replaced by the reason.
ExportResult Failed(const QString& path, const QString& reason) {
    return {false, QObject::tr("Cannot write \"%1\": %2").arg(path, reason)};
}

// Draws in RGB32, the one format that WithExactPalette() reduces and that EncodePng() also takes
// directly when there are too many colours. An empty result means failure.
QByteArray RenderPng(QSize size, const DrawPicture& draw) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so whatever draw leaves untouched needs this background.
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is read.
        QPainter painter(&image);
        draw(painter, QRect(QPoint(0, 0), size));
    }
    return EncodePng(WithExactPalette(image));
}

// CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xedb88320), a byte at a time.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Eight steps, one for each bit of the index. For n = 128 seven shifts bring the bit down
        // to 1 and the eighth step gives 0xedb88320, which is entry 128.
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// Shifting instead of copying memory gives the same bytes on any host: 1024 becomes 00 00 04 00.
void AppendBigEndian(QByteArray& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

// A chunk: length, type, data, and the CRC of type and data.
void AppendChunk(QByteArray& out, const char (&type)[5], const char* data, qsizetype size) {
    // The length counts the data alone, without type or CRC.
    AppendBigEndian(out, static_cast<std::uint32_t>(size));
    // Taken after the length was appended, so the CRC loop begins at the type.
    const qsizetype start = out.size();
    // The fifth character of the array is the terminating zero and stays out of the file.
    out.append(type, 4);
    out.append(data, size);
    std::uint32_t crc = 0xffffffffu;
    for (qsizetype i = start; i < out.size(); ++i)
        crc = kCrcTable[(crc ^ static_cast<uchar>(out[i])) & 0xffu] ^ (crc >> 8);
    AppendBigEndian(out, crc ^ 0xffffffffu);
}

// out[i] = line[i] - above[i] for every byte, modulo 256: eight bytes at once, without borrows
// between them.
void UpFilter(const uchar* line, const uchar* above, std::size_t size, uchar* out) {
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t c = 0;
        std::uint64_t a = 0;
        // memcpy because the pointers need not be aligned for 64-bit access; out in particular
        // starts one byte into its row, after the filter byte.
        std::memcpy(&c, line + i, 8);
        std::memcpy(&a, above + i, 8);
        // Setting the high bit in c and clearing it in a leaves every byte difference at 1 or
        // more, so no byte borrows from its neighbour; the XOR then corrects the high bit. For c =
        // 5 and a = 7: 0x85 - 0x07 = 0x7e, and flipping the high bit gives 0xfe, which is 5 - 7
        // modulo 256.
        const std::uint64_t difference = ((c | kHigh) - (a & ~kHigh)) ^ ((c ^ ~a) & kHigh);
        std::memcpy(out + i, &difference, 8);
    }
    // The bytes left when the size is no multiple of eight: a row of 1601 RGB pixels has 4803
    // bytes, 600 full steps and 3 bytes here.
    for (; i < size; ++i) out[i] = static_cast<uchar>(line[i] - above[i]);
}

}  // namespace

// Takes Indexed8 or RGB32 pictures and returns the complete file in memory. Any other format, a
// null picture, or a failed conversion or compression gives an empty array, which callers have to
// treat as the error.
QByteArray EncodePng(const QImage& picture) {
    const bool palette = picture.format() == QImage::Format_Indexed8;
    if ((!palette && picture.format() != QImage::Format_RGB32) || picture.isNull()) return {};
    const auto width = static_cast<std::size_t>(picture.width());
    const int height = picture.height();
    // One filter byte precedes the pixels of each row: 1600 pixels take 1601 bytes with a palette
    // and 4801 without.
    const std::size_t rowBytes = 1 + (palette ? width : 3 * width);

    // Every row filtered as its difference to the row above (PNG filter 2, "Up"): the runs of
    // background and the columns of lines that repeat from row to row become runs of zeros,
    // which compress well at a fast level. Qt's own conversion gives the rows of red, green and
    // blue bytes.
    const QImage rows = palette ? picture : picture.convertToFormat(QImage::Format_RGB888);
    if (rows.isNull()) return {};
    const std::size_t lineBytes = rowBytes - 1;
    // Left uninitialised because the loop below writes every byte of every row.
    QByteArray filtered(static_cast<qsizetype>(rowBytes) * height, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(filtered.data());
    for (int y = 0; y < height; ++y, out += rowBytes) {
        out[0] = 2;
        // Rows are fetched one by one since QImage may pad them to a multiple of four bytes, and
        // that padding must not enter the stream.
        const uchar* in = rows.constScanLine(y);
        // PNG treats the row above the first as zeros, so its difference is the row itself.
        if (y == 0) {
            std::copy_n(in, lineBytes, out + 1);
        } else {
            // The difference is to the original row above, not to its filtered form, because a
            // decoder adds the row it has already restored.
            UpFilter(in, rows.constScanLine(y - 1), lineBytes, out + 1);
        }
    }
    // One zlib stream, by libdeflate at its fastest level: about half the work of zlib's
    // fastest on these pictures, and smaller.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kPngDeflateLevel);
    if (compressor == nullptr) return {};
    // Sized for the worst case, so the compressed data fits whatever the picture holds.
    QByteArray compressed(static_cast<qsizetype>(libdeflate_zlib_compress_bound(
                              compressor, static_cast<std::size_t>(filtered.size()))),
                          Qt::Uninitialized);
    const std::size_t compressedSize = libdeflate_zlib_compress(
        compressor, filtered.constData(), static_cast<std::size_t>(filtered.size()),
        compressed.data(), static_cast<std::size_t>(compressed.size()));
    // Freed before the result is checked, so the failure path releases it too.
    libdeflate_free_compressor(compressor);
    if (compressedSize == 0) return {};

    QByteArray png;
    // The extra 1024 bytes cover everything around the compressed data: even with 256 palette
    // entries (768 bytes) the signature and the other chunks stay below that.
    png.reserve(static_cast<qsizetype>(compressedSize) + 1024);
    // The explicit length keeps the literal's terminating zero out.
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width));
    AppendBigEndian(header, static_cast<std::uint32_t>(height));
    // 8 bits, palette (3) or RGB (2), deflate, adaptive filtering, no interlace.
    const char format[5] = {8, palette ? char{3} : char{2}, 0, 0, 0};
    header.append(format, 5);
    AppendChunk(png, "IHDR", header.constData(), header.size());
    // The resolution is optional and is left out unless both directions are known. Like the
    // palette, this chunk has to come before IDAT.
    if (picture.dotsPerMeterX() > 0 && picture.dotsPerMeterY() > 0) {
        QByteArray physical;
        AppendBigEndian(physical, static_cast<std::uint32_t>(picture.dotsPerMeterX()));
        AppendBigEndian(physical, static_cast<std::uint32_t>(picture.dotsPerMeterY()));
        physical.append(char{1});  // per metre
        AppendChunk(png, "pHYs", physical.constData(), physical.size());
    }
    if (palette) {
        QByteArray colours;
        // Written in table order, because the pixels refer to the entries by position. Alpha is
        // dropped; PLTE holds three bytes per colour.
        for (const QRgb colour : picture.colorTable()) {
            const char rgb[3] = {static_cast<char>(qRed(colour)), static_cast<char>(qGreen(colour)),
                                 static_cast<char>(qBlue(colour))};
            colours.append(rgb, 3);
        }
        AppendChunk(png, "PLTE", colours.constData(), colours.size());
    }
    // Only compressedSize bytes are valid; the array itself has the larger worst-case size.
    AppendChunk(png, "IDAT", compressed.constData(), static_cast<qsizetype>(compressedSize));
    AppendChunk(png, "IEND", nullptr, 0);
    return png;
}

namespace {

// Records the drawing as SVG in memory. An empty result tells WritePicture() that the painter
// could not start.
QByteArray RenderSvg(QSize size, const QString& title, const DrawPicture& draw) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    // A view box equal to the size makes one drawing unit one pixel of the stated size.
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

// Converts without loss or not at all: a picture with more than 256 colours, or one that is not
// RGB32, comes back unchanged. One byte per pixel instead of three leaves EncodePng() much less to
// compress.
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
        // kEmpty equals no pixel, so the first pixel of every row goes through the lookup and
        // lastIndex is set before it is used.
        QRgb last = kEmpty;
        uchar lastIndex = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb colour = in[x];
            if (colour != last) {
                // The product wraps modulo 2^32 and its low ten bits choose the slot; white,
                // 0xffffffff, lands in slot 591.
                std::size_t slot = (colour * 2654435761u) & (kSlots - 1);
                // Ends for certain: at most 256 of the 1024 slots are ever filled, so probing
                // meets the colour or an empty slot.
                while (keys[slot] != kEmpty && keys[slot] != colour)
                    slot = (slot + 1) & (kSlots - 1);
                if (keys[slot] == kEmpty) {
                    // Reached only for a new colour, so exactly 256 colours still fit and the
                    // 257th gives up.
                    if (table.size() == kMaxColours) return picture;
                    keys[slot] = colour;
                    // The index is the table size before the append, 0 to 255, and so fits a byte.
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
    // Carried over by hand, since EncodePng() writes the resolution from the picture it is given.
    indexed.setDotsPerMeterX(picture.dotsPerMeterX());
    indexed.setDotsPerMeterY(picture.dotsPerMeterY());
    return indexed;
}

// Builds the whole picture in memory before touching the path, so a failure in drawing or encoding
// leaves an existing file as it was. The title is used for SVG only.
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
        // The error code's text is preferred; the plain message serves when no code is set.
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

// Unlike FileNameWithFilterSuffix(), always gives a bare name a suffix: .svg if the filter
// mentions it, otherwise .png.
QString PictureFileName(const QString& path, const QString& chosenFilter) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + (chosenFilter.contains(QStringLiteral("*.svg"), Qt::CaseInsensitive)
                       ? QStringLiteral(".svg")
                       : QStringLiteral(".png"));
}

// An empty size means the view's current size. Capturing the view by reference is enough because
// the drawing is done before WritePicture() returns.
ExportResult ExportPng(const PlotView& view, const QString& path, QSize size) {
    return WritePicture(
        path, PictureFormat::Png, size.isEmpty() ? view.size() : size, {},
        [&view](QPainter& painter, const QRect& area) { view.render(painter, area); });
}

// Uses the same render call as ExportPng(), so both formats show the same panes; only here does
// the title reach the file.
ExportResult ExportSvg(const PlotView& view, const QString& path, QSize size) {
    return WritePicture(
        path, PictureFormat::Svg, size.isEmpty() ? view.size() : size, QObject::tr("Plot"),
        [&view](QPainter& painter, const QRect& area) { view.render(painter, area); });
}

}  // namespace plot
