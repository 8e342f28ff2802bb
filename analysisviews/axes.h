// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame both views draw: a title, two axes with ticks of 1, 2 or 5 x 10^k, a light grid and
// the axes' titles; and the mapping from values to pixels inside it.

#include <QRectF>
#include <QString>

#include <optional>
#include <span>

#include "plot/robustrange.h"

class QPainter;

namespace analysisviews {

struct AxisRange {
    double lo = 0.0;
    double hi = 1.0;
    QString title;
};

// Widens an empty or inverted range to a unit round its middle, keeps it otherwise.
[[nodiscard]] AxisRange Padded(AxisRange range, double share);

// The extent of `values` an axis shows, infinities and NaN left out: all of them with
// `allValues` ("Show All Values"), else without a lone outlier, as the time plots' value axes
// (plot::RobustRange). None without a finite value.
[[nodiscard]] std::optional<plot::ValueRange> ValueExtent(std::span<const double> values,
                                                          bool allValues);

class Axes {
  public:
    // Lays the frame out in `target`, leaving `rightMargin` pixels on the right (a colour bar).
    Axes(const QRect& target, AxisRange x, AxisRange y, const QString& title, int rightMargin);

    // One unit as long on both axes: the range of the shorter side grows.
    void equalScale();
    void draw(QPainter& painter) const;

    [[nodiscard]] QPointF map(double x, double y) const;
    [[nodiscard]] double mapX(double x) const;
    [[nodiscard]] double mapY(double y) const;
    [[nodiscard]] const QRectF& area() const { return m_area; }
    [[nodiscard]] const QRect& target() const { return m_target; }

  private:
    QRect m_target;
    QRectF m_area;  // inside the axes
    AxisRange m_x;
    AxisRange m_y;
    QString m_title;
};

}  // namespace analysisviews
