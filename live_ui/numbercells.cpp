// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/numbercells.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace monitor {

namespace {

constexpr std::size_t kMostKeys = 16;  // beyond this the oldest pictures are let go
constexpr int kMargin = 4;             // around each picture: ink reaching it is not served

// The bounds [left, right) x [top, bottom) of the pixels in `area` of `image` (32 bits a pixel)
// that are not `background`; right <= left when there are none.
QRect inkIn(const QImage& image, const QRect& area, QRgb background) {
    int left = area.right() + 1;
    int right = area.left();
    int top = area.bottom() + 1;
    int bottom = area.top();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (row[x] == background) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    return right <= left ? QRect() : QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace

NumberCells::NumberCells(Key key) : m_key(std::move(key)) {}

std::shared_ptr<NumberCells> NumberCells::of(const Key& key) {
    static std::vector<std::shared_ptr<NumberCells>> made;
    for (const auto& cells : made) {
        if (cells->key() == key) return cells;
    }
    if (made.size() >= kMostKeys) made.erase(made.begin());
    made.push_back(std::make_shared<NumberCells>(key));
    return made.back();
}

void NumberCells::makeCells(std::size_t character) {
    m_made[character] = true;
    const NumberGlyphs& glyphs = *m_key.glyphs;
    const int height = m_key.height;
    // One slot a 64th: the glyph kMargin from its left edge, the label's rows kMargin below its
    // top.
    const int slot = static_cast<int>(std::ceil(glyphs.advance(character))) + 2 * kMargin + 1;
    const int rows = height + 2 * kMargin;
    QList<quint32> indexes(kSteps, glyphs.glyph(character));
    QList<QPointF> positions;
    positions.reserve(kSteps);
    for (int step = 0; step < kSteps; ++step) {
        positions.append(
            QPointF(step * slot + kMargin + static_cast<qreal>(step) / kSteps, glyphs.baseline()));
    }
    QGlyphRun run;
    run.setRawFont(glyphs.rawFont());
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    const auto draw = [&](QRgb pen, QRgb background, QImage::Format format) {
        QImage image(kSteps * slot, rows, format);
        image.fill(QColor::fromRgba(background));
        QPainter painter(&image);
        painter.setPen(QColor::fromRgba(pen));
        painter.drawGlyphRun(QPointF(0.0, kMargin + m_key.textTop), run);
        painter.end();
        return image;
    };
    const QImage drawn = draw(m_key.pen, m_key.background, m_key.format);
    // Wherever the glyph leaves any coverage, even where it blends to the background in the
    // key's colours: drawn white on black too.
    const QImage coverage = draw(qRgb(255, 255, 255), qRgb(0, 0, 0), QImage::Format_RGB32);
    const QImage drawn32 = drawn.convertToFormat(QImage::Format_RGB32);
    const QRgb background = QColor::fromRgba(m_key.background).rgb();
    for (int step = 0; step < kSteps; ++step) {
        Cell& cell = m_cells[character][static_cast<std::size_t>(step)];
        const QRect area(step * slot, 0, slot, rows);
        const QRect ink = inkIn(coverage, area, qRgb(0, 0, 0)) | inkIn(drawn32, area, background);
        if (ink.isEmpty()) {
            cell.fits = true;
            continue;
        }
        // Ink at a slot's edge may go on beyond it: such a character is not served.
        cell.fits = ink.left() > area.left() && ink.right() < area.right() &&
                    ink.top() >= kMargin && ink.bottom() < kMargin + height;
        cell.offset = ink.left() - (area.left() + kMargin);
        cell.ink = drawn.copy(ink.left(), kMargin, ink.width(), height);
        // Qt draws a glyph at a few places within a pixel only: most pictures are the same, and
        // share their pixels.
        for (const Cell& earlier : m_cells[character]) {
            if (&earlier == &cell) break;
            if (earlier.offset == cell.offset && earlier.ink == cell.ink) {
                cell.ink = earlier.ink;
                break;
            }
        }
    }
}

bool NumberCells::compose(QStringView text, int left, QImage& image) {
    if (image.format() != m_key.format || image.height() != m_key.height ||
        image.depth() % 8 != 0) {
        return false;
    }
    const NumberGlyphs& glyphs = *m_key.glyphs;
    const auto bytesPerPixel = static_cast<std::size_t>(image.depth() / 8);
    image.fill(QColor::fromRgba(m_key.background));
    uchar* const rows = image.bits();  // one detach, not one a row
    const auto rowBytes = static_cast<std::size_t>(image.bytesPerLine());
    const int height = image.height();
    const int width = image.width();
    // The same sums of advances as NumberGlyphs::run (64ths of a pixel, exact in a qreal), each
    // glyph on the pixel below its position, at the position's 64th within it, as Qt places it.
    qreal x = 0.0;
    int free = 0;  // the first column no ink has reached yet
    for (const QChar c : text) {
        const int index = NumberGlyphs::indexOf(c);
        if (index < 0) return false;
        const auto character = static_cast<std::size_t>(index);
        const qreal whole = std::floor(x);
        int pixel = left + static_cast<int>(whole);
        auto step = static_cast<int>(std::lround((x - whole) * kSteps));
        if (step == kSteps) {
            step = 0;
            ++pixel;
        }
        if (!m_made[character]) makeCells(character);
        const Cell& picture = m_cells[character][static_cast<std::size_t>(step)];
        if (!picture.fits) return false;
        if (!picture.ink.isNull()) {
            const int from = pixel + picture.offset;
            const int to = from + picture.ink.width();
            if (from < free || to > width) return false;
            const std::size_t bytes = static_cast<std::size_t>(picture.ink.width()) * bytesPerPixel;
            uchar* target = rows + static_cast<std::size_t>(from) * bytesPerPixel;
            const uchar* source = picture.ink.constBits();
            const auto sourceBytes = static_cast<std::size_t>(picture.ink.bytesPerLine());
            for (int y = 0; y < height; ++y) {
                std::memcpy(target, source, bytes);
                target += rowBytes;
                source += sourceBytes;
            }
            free = to;
        }
        x += glyphs.advance(character);
    }
    return true;
}

}  // namespace monitor
