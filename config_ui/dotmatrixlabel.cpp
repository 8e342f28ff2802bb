// SPDX-License-Identifier: GPL-3.0-or-later
#include "dotmatrixlabel.h"

#include <QFontDatabase>
#include <QPainter>
#include <algorithm>
#include <array>

#include "dotmatrixfont.h"

namespace {
const QString kUnitFontFamily = QStringLiteral("My Pager");
// A cell is 5 dots and one dot of spacing wide, 7 dots and one of spacing high.
constexpr int kCellDotsWide = dotmatrix::kGlyphColumns + 1;
constexpr int kCellDotsHigh = dotmatrix::kGlyphRows + 1;
}  // namespace

DotMatrixLabel::DotMatrixLabel(double pointSize, QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_unitFont = unitFontInstalled();
    if (m_unitFont) {
        QFont font(kUnitFontFamily);
        font.setPointSizeF(pointSize);
        setFont(font);
    }
}

bool DotMatrixLabel::unitFontInstalled() {
    return QFontDatabase::families().contains(kUnitFontFamily, Qt::CaseInsensitive);
}

void DotMatrixLabel::setDotColours(const QColor& lit, const QColor& dark) {
    m_lit = lit;
    m_dark = dark;
    update();
}

void DotMatrixLabel::paintEvent(QPaintEvent* event) {
    if (m_unitFont) {
        QLabel::paintEvent(event);
        return;
    }
    // The dot pitch is set by whichever of the label's width (20 cells) or height (one cell)
    // is the tighter, so the whole line always fits.
    const double pitch = std::min(static_cast<double>(width()) / (kCells * kCellDotsWide),
                                  static_cast<double>(height()) / kCellDotsHigh);
    if (pitch <= 0.0) {
        return;
    }
    const double dot = pitch * 0.82;
    const double top = (height() - pitch * dotmatrix::kGlyphRows) / 2.0;
    const QString line = text();

    // Consecutive dots of one colour (in the order cell, row, column) are drawn with one call
    // and one brush change; the drawing order is kept, so antialiased edges that share a pixel
    // blend exactly as when every dot is drawn on its own.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    std::array<QRectF, kCells * dotmatrix::kGlyphRows * dotmatrix::kGlyphColumns> run;
    int runLength = 0;
    bool runLit = false;
    const auto drawRun = [&] {
        if (runLength > 0) {
            painter.setBrush(runLit ? m_lit : m_dark);
            painter.drawRects(run.data(), runLength);
            runLength = 0;
        }
    };
    for (int cell = 0; cell < kCells; ++cell) {
        const char c = cell < line.size() ? line.at(cell).toLatin1() : ' ';
        const dotmatrix::Glyph glyph = dotmatrix::GlyphFor(c);
        const double left = cell * kCellDotsWide * pitch;
        for (int row = 0; row < dotmatrix::kGlyphRows; ++row) {
            for (int column = 0; column < dotmatrix::kGlyphColumns; ++column) {
                const bool lit = dotmatrix::DotLit(glyph, column, row);
                if (lit != runLit) {
                    drawRun();
                    runLit = lit;
                }
                run[static_cast<std::size_t>(runLength++)] =
                    QRectF(left + column * pitch, top + row * pitch, dot, dot);
            }
        }
    }
    drawRun();
}
