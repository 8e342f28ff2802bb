// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysisviews/histogramview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysisviews/axes.h"

namespace analysisviews {

namespace {

// Draws the share of time per bin as bars, with a legend and notes on top. setData stores the data
// and asks for a repaint; paintEvent fills the background and hands over to render, which reads
// only m_data and can therefore draw into another painter or rectangle too. render first finds one
// range common to the series, builds the axes from it, then draws frame, bars, legend and notes in
// that order. Bars and legend pick their colour by the same series index, which keeps them
// matched.
const QColor kColours[] = {QColor(31, 119, 180), QColor(230, 120, 20)};

}  // namespace

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Histogram"));
    setMinimumSize(200, 200);
}

void HistogramView::setData(HistogramData data) {
    // Replaces the former data whole; update() only schedules a paint, so several calls in a row
    // can end in a single one.
    m_data = std::move(data);
    update();
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    render(painter, rect());
}

void HistogramView::render(QPainter& painter, const QRect& target) const {
    const HistogramData& d = m_data;
    // Starts inverted, so the first series with bins sets both ends; with no bins at all it stays
    // inverted and `empty` becomes true.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double top = 0.0;
    for (const HistogramSeries& s : d.series) {
        if (s.percent.empty()) continue;
        lo = std::min(lo, s.origin);
        // The right edge of the last bin: origin 10 with 20 bins of 0.5 gives 20.
        hi = std::max(hi, s.origin + static_cast<double>(s.percent.size()) * s.binWidth);
        top = std::max(top, *std::max_element(s.percent.begin(), s.percent.end()));
    }
    const bool empty = !(hi > lo);
    // Padded turns the inverted range of an empty histogram into -0.5 to 0.5, so the frame can
    // still be drawn. The percent axis starts at 0 with a tenth of headroom (a peak of 40 gives
    // 44) and reaches at least 1, which keeps its range from collapsing.
    Axes axes(target, Padded({lo, hi, d.valueTitle}, 0.02),
              {0.0, empty ? 100.0 : std::max(1.0, top * 1.1), tr("Time [%]")}, d.title, 0);
    painter.save();
    axes.draw(painter);
    // Set only after the axes are drawn, since their labels and titles lie outside the area.
    painter.setClipRect(axes.area());
    const auto count = static_cast<double>(std::max<std::size_t>(1, d.series.size()));
    for (std::size_t k = 0; k < d.series.size(); ++k) {
        const HistogramSeries& s = d.series[k];
        const QColor colour = kColours[k % 2];
        painter.setPen(QPen(colour.darker(130), 1));
        painter.setBrush(colour);
        for (std::size_t b = 0; b < s.percent.size(); ++b) {
            // A bar of no height would still leave its outline on the base line.
            if (s.percent[b] <= 0.0) continue;
            const double lower = s.origin + static_cast<double>(b) * s.binWidth;
            // Side by side within the bin: each series a share of its width.
            const double from = lower + s.binWidth * (static_cast<double>(k) / count);
            // With two series, the bin from 10 to 12 is split into 10 to 11 for the first and 11
            // to 12 for the second.
            const double to = lower + s.binWidth * (static_cast<double>(k + 1) / count);
            const QPointF a = axes.map(from, s.percent[b]);
            const QPointF z = axes.map(to, 0.0);
            painter.drawRect(QRectF(a, z).normalized());
        }
    }
    painter.setClipping(false);
    // The legend, top right inside the plot.
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = metrics.height();
    double y = axes.area().top() + 6;
    for (std::size_t k = 0; k < d.series.size(); ++k) {
        const QString& name = d.series[k].name;
        const int width = metrics.horizontalAdvance(name);
        // Each row is aligned to the right by the width of its own name, with the colour square to
        // the left of it.
        const double x = axes.area().right() - width - line - 12;
        painter.fillRect(QRectF(x - 4, y - 2, width + line + 12, line + 4),
                         QColor(255, 255, 255, 220));
        painter.fillRect(QRectF(x, y + 2, line - 4, line - 4), kColours[k % 2]);
        painter.setPen(QColor(40, 40, 40));
        // Text drawn at a point sits on its base line, hence the ascent added to the row's top.
        painter.drawText(QPointF(x + line, y + metrics.ascent()), name);
        y += line + 4;
    }
    if (empty) {
        painter.setPen(QColor(110, 110, 110));
        painter.drawText(axes.area(), Qt::AlignCenter, tr("No values in this range"));
    }
    // Values an axis left out (a lone outlier): said, so that none goes unnoticed.
    QStringList beyond;
    for (const HistogramSeries& s : d.series) {
        if (s.percentOutside > 0.0) {
            // Two significant digits keep small shares visible: 0.0314 reads 0.031.
            beyond << tr("%1: %2 % of the time").arg(s.name).arg(s.percentOutside, 0, 'g', 2);
        }
    }
    if (!beyond.isEmpty()) {
        painter.setPen(QColor(110, 110, 110));
        painter.drawText(axes.area().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop,
                         tr("Beyond the axis (Show All Values takes it in): %1")
                             .arg(beyond.join(QStringLiteral(", "))));
    }
    painter.restore();
}

}  // namespace analysisviews
