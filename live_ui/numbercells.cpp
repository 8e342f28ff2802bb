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

constexpr std::size_t kMostKeys = 32;  // beyond this the oldest pictures are let go

// The columns and rows of `image` that differ from `background`, widened to [from, to).
void widenToInk(const QImage& image, QRgb background, int& left, int& right, int& top,
                int& bottom) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == background) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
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

const NumberCells::Cell& NumberCells::cell(std::size_t character, int step) {
    Cell& cell = m_cells[character][static_cast<std::size_t>(step)];
    if (cell.made) return cell;
    cell.made = true;
    const NumberGlyphs& glyphs = *m_key.glyphs;
    const int height = m_key.height;
    // Room on every side for ink beyond the glyph's advance and beyond the label's rows, which
    // are rows height .. 2 height - 1 of the drawing.
    const int margin = std::max(height, 8);
    const int width = 2 * margin + static_cast<int>(std::ceil(glyphs.advance(character))) + 1;
    const QPointF at(margin + static_cast<qreal>(step) / kSteps, height + m_key.textTop);
    QGlyphRun run;
    run.setRawFont(glyphs.rawFont());
    run.setGlyphIndexes({glyphs.glyph(character)});
    run.setPositions({QPointF(0.0, glyphs.baseline())});
    const auto draw = [&](QRgb pen, QRgb background) {
        QImage image(width, 3 * height, m_key.format);
        image.fill(QColor::fromRgba(background));
        QPainter painter(&image);
        painter.setPen(QColor::fromRgba(pen));
        painter.drawGlyphRun(at, run);
        painter.end();
        return image;
    };
    const QImage drawn = draw(m_key.pen, m_key.background);
    // Where the glyph leaves any coverage, even where it happens to blend to the background in
    // these colours: drawn also black on white and white on black.
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    int left = width;
    int right = 0;
    int top = drawn.height();
    int bottom = 0;
    widenToInk(drawn, drawn.pixel(0, 0), left, right, top, bottom);
    widenToInk(draw(black, white), white, left, right, top, bottom);
    widenToInk(draw(white, black), black, left, right, top, bottom);
    if (right <= left) {  // no ink
        cell.fits = true;
        return cell;
    }
    cell.fits = top >= height && bottom <= 2 * height;
    cell.offset = left - margin;
    cell.ink = drawn.copy(left, height, right - left, height);
    return cell;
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
    // The same sums of advances as NumberGlyphs::run, placed as Qt places glyphs: on the pixel
    // below the position, at the position's 64th within it.
    qreal x = 0.0;
    int free = 0;  // the first column no ink has reached yet
    for (const QChar c : text) {
        const qsizetype index = NumberGlyphs::indexOf(c);
        if (index < 0) return false;
        const auto character = static_cast<std::size_t>(index);
        const qreal whole = std::floor(x);
        int pixel = left + static_cast<int>(whole);
        int step = static_cast<int>(std::lround((x - whole) * kSteps));
        if (step == kSteps) {
            step = 0;
            ++pixel;
        }
        const Cell& picture = cell(character, step);
        if (!picture.fits) return false;
        if (!picture.ink.isNull()) {
            const int from = pixel + picture.offset;
            const int to = from + picture.ink.width();
            if (from < free || to > image.width()) return false;
            const std::size_t bytes = static_cast<std::size_t>(picture.ink.width()) * bytesPerPixel;
            uchar* target = rows + static_cast<std::size_t>(from) * bytesPerPixel;
            const uchar* source = picture.ink.constBits();
            for (int y = 0; y < image.height(); ++y) {
                std::memcpy(target, source, bytes);
                target += rowBytes;
                source += picture.ink.bytesPerLine();
            }
            free = to;
        }
        x += glyphs.advance(character);
    }
    return true;
}

}  // namespace monitor
