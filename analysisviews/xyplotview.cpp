// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysisviews/xyplotview.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "analysisviews/axes.h"
#include "plot/ticks.h"
#include "trackviews/trackmapview.h"

namespace analysisviews {

namespace {

constexpr int kColourSteps = 64;  // points are drawn in this many colour groups
constexpr int kBarWidth = 16;

struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    [[nodiscard]] bool valid() const { return lo <= hi; }
};

}  // namespace

XyPlotView::XyPlotView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("XyPlot"));
    setMinimumSize(200, 200);
}

void XyPlotView::setData(XyData data) {
    m_data = std::move(data);
    update();
}

void XyPlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    render(painter, rect());
}

void XyPlotView::render(QPainter& painter, const QRect& target) const {
    const XyData& d = m_data;
    Range x;
    Range y;
    Range c;
    const std::size_t n = std::min(d.x.size(), d.y.size());
    for (std::size_t i = 0; i < n; ++i) {
        x.add(d.x[i]);
        y.add(d.y[i]);
        if (i < d.colour.size()) c.add(d.colour[i]);
    }
    for (const double r : d.circles) {
        x.add(-r);
        x.add(r);
        y.add(-r);
        y.add(r);
    }
    const bool bar = !d.colourTitle.isEmpty() && c.valid();
    const int right =
        bar ? painter.fontMetrics().horizontalAdvance(QStringLiteral("-0000.00")) + kBarWidth + 16
            : 0;
    Axes axes(target, Padded({x.lo, x.hi, d.xTitle}, 0.05), Padded({y.lo, y.hi, d.yTitle}, 0.05),
              d.title, right);
    if (d.equalScale) axes.equalScale();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    axes.draw(painter);
    painter.setClipRect(axes.area());

    // The origin's axes and the circles.
    if (!d.circles.empty()) {
        painter.setPen(QPen(QColor(150, 150, 150), 1));
        painter.drawLine(QPointF(axes.mapX(0), axes.area().top()),
                         QPointF(axes.mapX(0), axes.area().bottom()));
        painter.drawLine(QPointF(axes.area().left(), axes.mapY(0)),
                         QPointF(axes.area().right(), axes.mapY(0)));
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const double r : d.circles) {
            painter.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
            const QPointF centre = axes.map(0, 0);
            const double rx = axes.mapX(r) - centre.x();
            const double ry = centre.y() - axes.mapY(r);
            painter.drawEllipse(centre, rx, ry);
            painter.setPen(QColor(60, 60, 60));
            const QString label = QString::fromStdString(plot::FormatTick(r, r == std::floor(r) ? 1.0 : 0.1)) +
                                  (d.circleUnit.isEmpty() ? QString() : u' ' + d.circleUnit);
            painter.drawText(QPointF(centre.x() + rx * 0.7071 + 3, centre.y() - ry * 0.7071 - 3),
                             label);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // The points, in groups of one colour; every n-th of very many.
    const std::size_t stride =
        n > kMaxDrawnPoints ? (n + kMaxDrawnPoints - 1) / kMaxDrawnPoints : 1;
    std::array<QPolygonF, kColourSteps + 1> groups;  // the last: no colour value
    for (std::size_t i = 0; i < n; i += stride) {
        if (!std::isfinite(d.x[i]) || !std::isfinite(d.y[i])) continue;
        int group = kColourSteps;
        if (bar && i < d.colour.size() && std::isfinite(d.colour[i])) {
            const double f = c.hi > c.lo ? (d.colour[i] - c.lo) / (c.hi - c.lo) : 0.5;
            group = std::clamp(static_cast<int>(f * kColourSteps), 0, kColourSteps - 1);
        }
        groups[static_cast<std::size_t>(group)].append(axes.map(d.x[i], d.y[i]));
    }
    for (int g = 0; g <= kColourSteps; ++g) {
        const QColor colour = g == kColourSteps ? QColor(120, 120, 120)
                                                : trackviews::ScaleColour((g + 0.5) / kColourSteps);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::SquareCap));
        painter.drawPoints(groups[static_cast<std::size_t>(g)]);
    }
    painter.setClipping(false);

    // The colour bar.
    if (bar) {
        const QRectF area = axes.area();
        const QRectF strip(area.right() + 12, area.top() + area.height() * 0.1, kBarWidth,
                           area.height() * 0.8);
        for (int k = 0; k < kColourSteps; ++k) {
            const double top = strip.bottom() - strip.height() * (k + 1) / kColourSteps;
            painter.fillRect(
                QRectF(strip.left(), top, strip.width(), strip.height() / kColourSteps + 1),
                trackviews::ScaleColour((k + 0.5) / kColourSteps));
        }
        painter.setPen(QColor(40, 40, 40));
        painter.drawRect(strip);
        const double step = plot::NiceStep(c.hi - c.lo, 4);
        const int decimals = std::min(3, plot::StepDecimals(step) + 1);
        const int line = painter.fontMetrics().height();
        painter.drawText(QPointF(strip.right() + 4, strip.top() + line / 2.0),
                         QString::number(c.hi, 'f', decimals));
        painter.drawText(QPointF(strip.right() + 4, strip.bottom() + line / 2.0 - 2),
                         QString::number(c.lo, 'f', decimals));
        painter.drawText(QRectF(area.right() + 4, area.top() - 4, target.right() - area.right() - 4,
                                area.height() * 0.1),
                         Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, d.colourTitle);
    }
    if (n == 0) {
        painter.setPen(QColor(110, 110, 110));
        painter.drawText(axes.area(), Qt::AlignCenter, tr("No values in this range"));
    }
    painter.restore();
}

}  // namespace analysisviews
