// SPDX-License-Identifier: GPL-3.0-or-later
#include "dashpreview/dotmatrixlabel.h"

#include <QApplication>
#include <QPalette>

#include <QFontDatabase>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "dashpreview/dotmatrixfont.h"

namespace dashpreview {

namespace {
const QString kUnitFontFamily = QStringLiteral("My Pager");
// A cell is 5 dots and one dot of spacing wide, 7 dots and one of spacing high.
constexpr int kCellDotsWide = dashpreview::kGlyphColumns + 1;
constexpr int kCellDotsHigh = dashpreview::kGlyphRows + 1;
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

void DotMatrixLabel::setMarks(const QString& marks) {
    if (marks == m_marks) return;
    m_marks = marks;
    if (m_unitFont) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText,
                         m_marks.contains(QLatin1Char('!'))
                             ? m_mark
                             : QApplication::palette().color(QPalette::WindowText));
        setPalette(colours);
    }
    update();
}

void DotMatrixLabel::paintEvent(QPaintEvent* event) {
    if (m_unitFont) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    paintDots(painter, size(), text(), m_lit, m_dark);
    if (m_marks.contains(QLatin1Char('!'))) {
        // The marked characters once more, in the mark colour over their first drawing.
        QString marked = text();
        for (qsizetype i = 0; i < marked.size(); ++i) {
            if (i >= m_marks.size() || m_marks.at(i) != QLatin1Char('!'))
                marked[i] = QLatin1Char(' ');
        }
        paintDots(painter, size(), marked, m_mark, Qt::transparent);
    }
}

namespace {

// x * a / 255 in every channel, rounded as the painter's blending rounds.
constexpr std::uint32_t ByteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ffU) * a;
    t = (t + ((t >> 8) & 0xff00ffU) + 0x800080U) >> 8;
    t &= 0xff00ffU;
    std::uint32_t u = ((x >> 8) & 0xff00ffU) * a;
    u = u + ((u >> 8) & 0xff00ffU) + 0x800080U;
    u &= 0xff00ff00U;
    return t | u;
}

// Blends a row of pixels as the painter does for a colour (premultiplied) covering them by
// coverage (0..255): source over, the colour scaled by the coverage.
void BlendSpan(std::uint32_t* pixel, int length, std::uint32_t colour, int coverage) {
    const std::uint32_t source = ByteMul(colour, static_cast<std::uint32_t>(coverage));
    const std::uint32_t keep = 255U - (source >> 24);
    for (int i = 0; i < length; ++i) {
        pixel[i] = source + ByteMul(pixel[i], keep);
    }
}

// One antialiased square dot as the raster painter fills it (QPainter::drawRects under a
// translation by whole pixels): the painter traces a rectangle as a line along its middle, from
// the middle of its left edge to the middle of its right edge, and covers the pixels of each
// row by the part of the row's height and of each pixel's width inside it, in 16.16 fixed
// point. The same arithmetic here, in the same order, gives the same coverages. False where
// the painter would first cut the line at the clip (the caller draws such a dot through it).
bool BlendDot(uchar* bits, qsizetype stride, const QRect& clip, const QRectF& dot, QPointF offset,
              std::uint32_t colour) {
    constexpr std::int64_t kOne = 65536;  // 1.0 in 16.16 fixed point
    const auto fixed = [](double v) {
        return static_cast<std::int64_t>(static_cast<int>(v * 65536.));
    };
    const auto sameIn26Dot6 = [](double a, double b) {
        return static_cast<int>((b - a) * 64.) == 0;
    };
    const QRectF rect = dot.normalized();
    if (rect.isEmpty()) {
        return true;
    }
    const QPointF a = (rect.topLeft() + rect.bottomLeft()) * 0.5 + offset;
    const QPointF b = (rect.topRight() + rect.bottomRight()) * 0.5 + offset;
    double width = rect.height() / rect.width();
    if (a == b || !(width > 0.0) || clip.isEmpty()) {
        return true;
    }
    const QPointF reach = QPointF(std::abs(b.y() - a.y()), std::abs(b.x() - a.x())) * width * 0.5;
    const QRectF bounds(QPointF(clip.topLeft()) - reach,
                        QPointF(clip.bottomRight() + QPoint(1, 1)) + reach);
    if (!bounds.contains(a) || !bounds.contains(b) || !sameIn26Dot6(a.y(), b.y())) {
        return false;
    }
    // The horizontal line turned into a vertical one through the rectangle's centre.
    const double x = (a.x() + b.x()) * 0.5;
    const double halfLength = std::abs(b.x() - a.x()) * 0.5;
    const double halfHeight = width * halfLength;
    double top = a.y() - halfHeight;
    double bottom = a.y() + halfHeight;
    width = 1 / width;
    const double halfWidth = 0.5 * width * (bottom - top);
    const double clipLeft = clip.left();
    const double clipRight = clip.right() + 1;
    const double left = std::clamp(x - halfWidth, clipLeft, clipRight);
    const double right = std::clamp(x + halfWidth, clipLeft, clipRight);
    top = std::clamp(top, static_cast<double>(clip.top()), static_cast<double>(clip.bottom() + 1));
    bottom =
        std::clamp(bottom, static_cast<double>(clip.top()), static_cast<double>(clip.bottom() + 1));
    if (sameIn26Dot6(left, right) || sameIn26Dot6(top, bottom)) {
        return true;
    }

    // Up to three runs per row: the left pixel, the fully covered middle, the right pixel.
    const int leftPixel = static_cast<int>(left);
    const int rightPixel = static_cast<int>(right);
    const std::int64_t leftPart = (static_cast<std::int64_t>(leftPixel) + 1) * kOne - fixed(left);
    const std::int64_t rightPart = fixed(right) - static_cast<std::int64_t>(rightPixel) * kOne;
    std::array<std::int64_t, 3> widthCover{};
    std::array<int, 3> runX{};
    std::array<int, 3> runLength{};
    int runs = 1;
    if (leftPixel == rightPixel) {
        widthCover[0] = (leftPart + rightPart) * 255;
        runX[0] = leftPixel;
        runLength[0] = 1;
    } else {
        widthCover[0] = leftPart * 255;
        runX[0] = leftPixel;
        runLength[0] = 1;
        if (leftPart == kOne) {
            runLength[0] = rightPixel - leftPixel;
        } else if (rightPixel - leftPixel > 1) {
            widthCover[1] = 255 * kOne;
            runX[1] = leftPixel + 1;
            runLength[1] = rightPixel - leftPixel - 1;
            ++runs;
        }
        if (rightPart != 0) {
            widthCover[static_cast<std::size_t>(runs)] = rightPart * 255;
            runX[static_cast<std::size_t>(runs)] = rightPixel;
            runLength[static_cast<std::size_t>(runs)] = 1;
            ++runs;
        }
    }
    const std::int64_t topFixed = fixed(top);
    const std::int64_t bottomFixed = fixed(bottom);
    const std::int64_t firstRow = static_cast<std::int64_t>(static_cast<int>(top)) * kOne;
    const std::int64_t lastRow = static_cast<std::int64_t>(static_cast<int>(bottom)) * kOne;
    for (std::int64_t rowFixed = firstRow; rowFixed <= lastRow; rowFixed += kOne) {
        const std::int64_t rowHeight =
            std::min(rowFixed + kOne, bottomFixed) - std::max(rowFixed, topFixed);
        const auto y = static_cast<int>(rowFixed >> 16);
        if (y > clip.bottom()) {
            break;
        }
        auto* line = reinterpret_cast<std::uint32_t*>(bits + stride * y);
        for (std::size_t i = 0; i < static_cast<std::size_t>(runs); ++i) {
            // As the painter: a 64-bit product of the two 32-bit values, kept in 32 bits.
            const auto product = static_cast<std::int32_t>(
                (static_cast<std::int64_t>(static_cast<std::int32_t>(rowHeight)) *
                 static_cast<std::int32_t>(widthCover[i])) >>
                16);
            const int coverage = product >> 16;
            if (coverage != 0 && runLength[i] != 0) {
                BlendSpan(line + runX[i], runLength[i], colour, coverage);
            }
        }
    }
    return true;
}

// The colour a brush puts on a pixel it covers fully, premultiplied, as the painter makes it.
QRgb PremultipliedAsPainted(const QColor& colour) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    {
        QPainter painter(&pixel);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const QRectF whole(0, 0, 1, 1);
        painter.drawRects(&whole, 1);
    }
    return reinterpret_cast<const QRgb*>(pixel.constScanLine(0))[0];
}

// The painter's image when the dots can be blended into it as the painter would: a raster image
// of 32-bit premultiplied (or opaque) pixels, its own (so writing to it needs no copy), moved by
// whole pixels, at a device pixel ratio of 1, plain source-over composition, and clipped (if at
// all) to one rectangle, the one the painter draws in. offset: where the label's top left lies
// in the image; area: the pixels the painter may draw.
QImage* DirectTarget(QPainter& painter, QPoint& offset, QRect& area) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) {
        return nullptr;
    }
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) ||
        !image->isDetached() || image->devicePixelRatio() != 1.0) {
        return nullptr;
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy()) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.hasClipping()) {
        return nullptr;
    }
    offset = QPoint(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    area = image->rect();
    const QRegion clip = engine->systemClip();
    if (clip.rectCount() > 1) {
        return nullptr;
    }
    if (!clip.isEmpty()) {
        area &= clip.boundingRect();
    }
    return image;
}

}  // namespace

bool DotMatrixLabel::paintDots(QPainter& painter, QSize size, const QString& line,
                               const QColor& lit, const QColor& dark, bool direct) {
    // The dot pitch is set by whichever of the label's width (20 cells) or height (one cell)
    // is the tighter, so the whole line always fits.
    const double pitch = std::min(static_cast<double>(size.width()) / (kCells * kCellDotsWide),
                                  static_cast<double>(size.height()) / kCellDotsHigh);
    if (pitch <= 0.0) {
        return false;
    }
    const double dot = pitch * 0.82;
    const double top = (size.height() - pitch * dashpreview::kGlyphRows) / 2.0;

    // Every dot in drawing order (cell, row, column); a dot drawn later blends over the
    // antialiased edge of one drawn before it where they share a pixel.
    constexpr std::size_t kDots = kCells * dashpreview::kGlyphRows * dashpreview::kGlyphColumns;
    std::array<QRectF, kDots> dots;
    std::array<bool, kDots> dotLit{};
    std::size_t count = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const char c = cell < line.size() ? line.at(cell).toLatin1() : ' ';
        const dashpreview::Glyph glyph = dashpreview::GlyphFor(c);
        const double left = cell * kCellDotsWide * pitch;
        for (int row = 0; row < dashpreview::kGlyphRows; ++row) {
            for (int column = 0; column < dashpreview::kGlyphColumns; ++column) {
                dotLit[count] = dashpreview::DotLit(glyph, column, row);
                dots[count] = QRectF(left + column * pitch, top + row * pitch, dot, dot);
                ++count;
            }
        }
    }

    QPoint offset;
    QRect area;
    if (QImage* target = direct ? DirectTarget(painter, offset, area) : nullptr) {
        // The painter's own blending: source-over of the colour scaled by the coverage.
        const std::array<QRgb, 2> colours{PremultipliedAsPainted(dark),
                                          PremultipliedAsPainted(lit)};
        uchar* bits = target->bits();
        const qsizetype stride = target->bytesPerLine();
        // A dot the painter would cut at the clip is drawn by the painter, in its turn.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        for (std::size_t i = 0; i < count; ++i) {
            const QRgb colour = colours[dotLit[i] ? 1 : 0];
            if (!BlendDot(bits, stride, area, dots[i], QPointF(offset), colour)) {
                painter.setBrush(dotLit[i] ? lit : dark);
                painter.drawRects(&dots[i], 1);
            }
        }
        return true;
    }

    // Consecutive dots of one colour are drawn with one call and one brush change.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        if (i == count || dotLit[i] != dotLit[runStart]) {
            painter.setBrush(dotLit[runStart] ? lit : dark);
            painter.drawRects(dots.data() + runStart, static_cast<int>(i - runStart));
            runStart = i;
        }
    }
    return false;
}

}  // namespace dashpreview
