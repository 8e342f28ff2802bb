// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysisviews/axes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plot/ticks.h"

namespace analysisviews {

namespace {

// Lays out a titled plot frame and turns values into pixels inside it. ValueExtent reduces samples
// to a range, Padded widens it, and the constructor sets aside margins for labels and titles. The
// mapping and the drawing then both read the same m_area, m_x and m_y, so grid lines and plotted
// data agree. equalScale changes those ranges, so it has to run before the first draw or map call.
constexpr int kTicks = 8;

}  // namespace

// `share` is the fraction of the span added at each end: 0 to 10 with 0.05 becomes -0.5 to 10.5.
AxisRange Padded(AxisRange range, double share) {
    if (!std::isfinite(range.lo) || !std::isfinite(range.hi) || !(range.hi > range.lo)) {
        // The unit range is centred on `lo` if that is finite, else on 0: 5 to 5 becomes 4.5 to
        // 5.5, and +infinity to -infinity, as left by a search over no data, becomes -0.5 to 0.5.
        const double middle = std::isfinite(range.lo) ? range.lo : 0.0;
        range.lo = middle - 0.5;
        range.hi = middle + 0.5;
        return range;
    }
    const double pad = (range.hi - range.lo) * share;
    range.lo -= pad;
    range.hi += pad;
    return range;
}

std::optional<plot::ValueRange> ValueExtent(std::span<const double> values, bool allValues) {
    std::vector<double> finite;
    finite.reserve(values.size());
    for (const double v : values) {
        if (std::isfinite(v)) finite.push_back(v);
    }
    // minmax_element on an empty vector returns its end, which must not be dereferenced.
    if (finite.empty()) return std::nullopt;
    if (!allValues) return plot::RobustRange(finite, finite);
    const auto [lo, hi] = std::minmax_element(finite.begin(), finite.end());
    return plot::ValueRange{*lo, *hi, false};
}

// With a 640 x 480 target at the origin, a line of 15 and a sample label of 60 pixels, the area
// starts at (83, 30) and measures 545 x 408.
Axes::Axes(const QRect& target, AxisRange x, AxisRange y, const QString& title, int rightMargin)
    : m_target(target), m_x(std::move(x)), m_y(std::move(y)), m_title(title) {
    const QFontMetrics metrics{QFont()};
    const int line = metrics.height();
    const int left = metrics.horizontalAdvance(QStringLiteral("-00000.00")) + line + 8;
    m_area = QRectF(target.left() + left, target.top() + 2 * line,
                    target.width() - left - rightMargin - 12, target.height() - 4 * line - 12);
}

// Compares units per pixel and widens the finer axis about its middle, so nothing already in range
// drops out. On a 400 x 200 area with both axes 0 to 10, y has 0.05 per pixel against 0.025, so x
// becomes -5 to 15.
void Axes::equalScale() {
    const double xPerPixel = (m_x.hi - m_x.lo) / m_area.width();
    const double yPerPixel = (m_y.hi - m_y.lo) / m_area.height();
    if (xPerPixel > yPerPixel) {
        const double middle = 0.5 * (m_y.lo + m_y.hi);
        const double half = 0.5 * xPerPixel * m_area.height();
        m_y.lo = middle - half;
        m_y.hi = middle + half;
    } else {
        const double middle = 0.5 * (m_x.lo + m_x.hi);
        const double half = 0.5 * yPerPixel * m_area.width();
        m_x.lo = middle - half;
        m_x.hi = middle + half;
    }
}

// Linear and not clamped: a value outside the range lands outside the area, so callers set a clip.
// The range must not have zero width.
double Axes::mapX(double x) const {
    return m_area.left() + (x - m_x.lo) / (m_x.hi - m_x.lo) * m_area.width();
}
// Measured up from the bottom edge, because pixel rows count downwards.
double Axes::mapY(double y) const {
    return m_area.bottom() - (y - m_y.lo) / (m_y.hi - m_y.lo) * m_area.height();
}
QPointF Axes::map(double x, double y) const {
    return {mapX(x), mapY(y)};
}

void Axes::draw(QPainter& painter) const {
    painter.save();
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = metrics.height();
    const QPen grid(QColor(225, 225, 225), 1);
    const QPen text(QColor(40, 40, 40));
    const double xStep = plot::NiceStep(m_x.hi - m_x.lo, kTicks);
    const double yStep = plot::NiceStep(m_y.hi - m_y.lo, kTicks);
    for (const double v : plot::TickValues(m_x.lo, m_x.hi, xStep)) {
        const double px = mapX(v);
        painter.setPen(grid);
        painter.drawLine(QPointF(px, m_area.top()), QPointF(px, m_area.bottom()));
        painter.setPen(text);
        const QString label = QString::fromStdString(plot::FormatTick(v, xStep));
        painter.drawText(QRectF(px - 60, m_area.bottom() + 4, 120, line), Qt::AlignHCenter, label);
    }
    for (const double v : plot::TickValues(m_y.lo, m_y.hi, yStep)) {
        const double py = mapY(v);
        painter.setPen(grid);
        painter.drawLine(QPointF(m_area.left(), py), QPointF(m_area.right(), py));
        painter.setPen(text);
        const QString label = QString::fromStdString(plot::FormatTick(v, yStep));
        painter.drawText(
            QRectF(m_target.left(), py - line / 2.0, m_area.left() - m_target.left() - 6, line),
            Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // Drawn after the grid so that the frame covers the line ends; without a brush it leaves the
    // grid visible.
    painter.setPen(QPen(QColor(120, 120, 120), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_area);
    painter.setPen(text);
    painter.drawText(QRectF(m_area.left(), m_area.bottom() + line + 6, m_area.width(), line),
                     Qt::AlignHCenter, m_x.title);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRectF(m_target.left(), m_target.top() + 2, m_target.width(), line),
                     Qt::AlignHCenter, m_title);
    painter.setFont(QFont());
    // After the turn by -90 degrees the painter's x axis points up the screen, so a rectangle as
    // wide as the area is high, centred on 0, runs along the y axis.
    painter.translate(m_target.left() + 2, m_area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-m_area.height() / 2, 0, m_area.height(), line), Qt::AlignHCenter,
                     m_y.title);
    painter.restore();
}

}  // namespace analysisviews
