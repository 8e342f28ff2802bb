// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysisviews/xyplotview.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "analysisviews/axes.h"
#include "plot/ticks.h"
#include "trackviews/trackmapview.h"

namespace analysisviews {

namespace {

// Draws pairs of values as points, coloured by a third channel if there is one, with circles round
// the origin. The setters store their input and ask for a repaint; render works out the extents
// afresh from m_data and m_allValues each time. It goes from extents to axes, then draws frame,
// circles, points, colour bar and notes, so later parts lie on top. Points and colour bar share
// one colour range and the same number of steps, so a point's colour can be read off the bar.
constexpr int kColourSteps = 64;  // points are drawn in this many colour groups
constexpr int kBarWidth = 16;

}  // namespace

// Pairs end with the shorter of x and y. Where either has no finite value, the circles alone set
// the axes.
XyExtents ExtentsOf(const XyData& data, bool allValues) {
    XyExtents e;
    const std::size_t n = std::min(data.x.size(), data.y.size());
    const std::span<const double> xs(data.x.data(), n);
    const std::span<const double> ys(data.y.data(), n);
    const std::optional<plot::ValueRange> x = ValueExtent(xs, allValues);
    const std::optional<plot::ValueRange> y = ValueExtent(ys, allValues);
    e.colour = ValueExtent(data.colour, allValues);
    if (x && y) {
        e.xLo = x->lo;
        e.xHi = x->hi;
        e.yLo = y->lo;
        e.yHi = y->hi;
        for (std::size_t i = 0; i < n; ++i) {
            // A pair with a gap is never drawn, so it doesn't count as outside.
            if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
            // A point beyond both axes counts once.
            if (xs[i] < e.xLo || xs[i] > e.xHi || ys[i] < e.yLo || ys[i] > e.yHi) ++e.outside;
        }
    }
    // Each circle must fit whole: x from 0.3 to 1.2 with circles of 1 and 2 becomes -2 to 2.
    for (const double r : data.circles) {
        // Negated so that NaN limits count as no extent too; the first circle then sets the range,
        // and the next ones widen it.
        const bool none = !(e.xHi >= e.xLo);
        e.xLo = none ? -r : std::min(e.xLo, -r);
        e.xHi = none ? r : std::max(e.xHi, r);
        e.yLo = none ? -r : std::min(e.yLo, -r);
        e.yHi = none ? r : std::max(e.yHi, r);
    }
    return e;
}

XyPlotView::XyPlotView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("XyPlot"));
    setMinimumSize(200, 200);
}

void XyPlotView::setData(XyData data) {
    m_data = std::move(data);
    update();
}

void XyPlotView::setAllValues(bool all) {
    // Saves a repaint when nothing changes.
    if (all == m_allValues) return;
    m_allValues = all;
    update();
}

void XyPlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    render(painter, rect());
}

void XyPlotView::render(QPainter& painter, const QRect& target) const {
    const XyData& d = m_data;
    const std::size_t n = std::min(d.x.size(), d.y.size());
    const XyExtents e = ExtentsOf(d, m_allValues);
    // Needs both a title and a finite colour value; otherwise the points are all grey and no
    // margin is kept for the bar.
    const bool bar = !d.colourTitle.isEmpty() && e.colour.has_value();
    const double cLo = bar ? e.colour->lo : 0.0;
    const double cHi = bar ? e.colour->hi : 0.0;
    const int right =
        bar ? painter.fontMetrics().horizontalAdvance(QStringLiteral("-0000.00")) + kBarWidth + 16
            : 0;
    Axes axes(target, Padded({e.xLo, e.xHi, d.xTitle}, 0.05),
              Padded({e.yLo, e.yHi, d.yTitle}, 0.05), d.title, right);
    // Comes after the padding and before anything is drawn or mapped, because it changes the
    // ranges both rely on.
    if (d.equalScale) axes.equalScale();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    axes.draw(painter);
    painter.setClipRect(axes.area());

    // The origin's axes and the circles.
    if (!d.circles.empty()) {
        // Zero is sure to be in range here, as the extents take in both -r and r.
        painter.setPen(QPen(QColor(150, 150, 150), 1));
        painter.drawLine(QPointF(axes.mapX(0), axes.area().top()),
                         QPointF(axes.mapX(0), axes.area().bottom()));
        painter.drawLine(QPointF(axes.area().left(), axes.mapY(0)),
                         QPointF(axes.area().right(), axes.mapY(0)));
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const double r : d.circles) {
            painter.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
            const QPointF centre = axes.map(0, 0);
            // Radii are measured through the mapping, one for each axis, so a circle turns into an
            // ellipse unless the scales are equal.
            const double rx = axes.mapX(r) - centre.x();
            const double ry = centre.y() - axes.mapY(r);
            painter.drawEllipse(centre, rx, ry);
            painter.setPen(QColor(60, 60, 60));
            const QString label =
                QString::fromStdString(plot::FormatTick(r, r == std::floor(r) ? 1.0 : 0.1)) +
                (d.circleUnit.isEmpty() ? QString() : u' ' + d.circleUnit);
            // 0.7071 is the cosine of 45 degrees: the label sits just outside the circle at its
            // upper right.
            painter.drawText(QPointF(centre.x() + rx * 0.7071 + 3, centre.y() - ry * 0.7071 - 3),
                             label);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // The points, in groups of one colour; every n-th of very many.
    const std::size_t stride =
        n > kMaxDrawnPoints ? (n + kMaxDrawnPoints - 1) / kMaxDrawnPoints : 1;
    // Sorting by colour first takes one pen change per group instead of one per point. Higher
    // groups are drawn later and cover lower ones, and the grey points come last.
    std::array<QPolygonF, kColourSteps + 1> groups;  // the last: no colour value
    // The stride is rounded up to stay within the limit: if that were 1000, 2500 points would give
    // a stride of 3 and 834 points drawn.
    for (std::size_t i = 0; i < n; i += stride) {
        if (!std::isfinite(d.x[i]) || !std::isfinite(d.y[i])) continue;
        int group = kColourSteps;
        // The colour channel may be shorter than x and y, hence the check of the index.
        if (bar && i < d.colour.size() && std::isfinite(d.colour[i])) {
            // With colours from 0 to 100, 50 falls in group 32, and 100 would give 64 and is
            // clamped to 63. Values a little beyond the range take the end colours; if all are
            // equal, they get the middle one.
            const double f = cHi > cLo ? (d.colour[i] - cLo) / (cHi - cLo) : 0.5;
            group = std::clamp(static_cast<int>(f * kColourSteps), 0, kColourSteps - 1);
        }
        groups[static_cast<std::size_t>(group)].append(axes.map(d.x[i], d.y[i]));
    }
    for (int g = 0; g <= kColourSteps; ++g) {
        // Uses the middle of the group's share of the scale, as the bar does below.
        const QColor colour = g == kColourSteps ? QColor(120, 120, 120)
                                                : trackviews::ScaleColour((g + 0.5) / kColourSteps);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::SquareCap));
        painter.drawPoints(groups[static_cast<std::size_t>(g)]);
    }
    // The bar lies to the right of the area and would be cut off otherwise.
    painter.setClipping(false);

    // The colour bar.
    if (bar) {
        const QRectF area = axes.area();
        // Takes 80 % of the height; the tenth left free above holds the title.
        const QRectF strip(area.right() + 12, area.top() + area.height() * 0.1, kBarWidth,
                           area.height() * 0.8);
        for (int k = 0; k < kColourSteps; ++k) {
            // Step 0 is at the bottom, so high values are at the top.
            const double top = strip.bottom() - strip.height() * (k + 1) / kColourSteps;
            // The extra pixel of height lets neighbouring steps overlap, so rounding leaves no
            // gaps between them.
            painter.fillRect(
                QRectF(strip.left(), top, strip.width(), strip.height() / kColourSteps + 1),
                trackviews::ScaleColour((k + 0.5) / kColourSteps));
        }
        painter.setPen(QColor(40, 40, 40));
        painter.drawRect(strip);
        const double step = plot::NiceStep(cHi - cLo, 4);
        // One decimal more than the step needs, since the ends of the range are seldom round, but
        // three at most.
        const int decimals = std::min(3, plot::StepDecimals(step) + 1);
        const int line = painter.fontMetrics().height();
        painter.drawText(QPointF(strip.right() + 4, strip.top() + line / 2.0),
                         QString::number(cHi, 'f', decimals));
        painter.drawText(QPointF(strip.right() + 4, strip.bottom() + line / 2.0 - 2),
                         QString::number(cLo, 'f', decimals));
        // Wrapped into the margin beside the area and aligned to the bottom, so that it ends just
        // above the strip.
        painter.drawText(QRectF(area.right() + 4, area.top() - 4, target.right() - area.right() - 4,
                                area.height() * 0.1),
                         Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, d.colourTitle);
    }
    if (n == 0) {
        painter.setPen(QColor(110, 110, 110));
        painter.drawText(axes.area(), Qt::AlignCenter, tr("No values in this range"));
    }
    if (e.outside > 0) {
        painter.setPen(QColor(110, 110, 110));
        painter.drawText(
            axes.area().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignBottom,
            e.outside == 1
                ? tr("1 point beyond the axes (Show All Values takes it in)")
                : tr("%1 points beyond the axes (Show All Values takes them in)").arg(e.outside));
    }
    painter.restore();
}

}  // namespace analysisviews
