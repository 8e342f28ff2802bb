// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The XY plot: one channel against another, each point coloured by a third channel's value on
// the track map's colour scale (with its colour bar), optional circles round the origin (the
// G-G diagram's 1 g and 2 g) and equal scales on both axes.

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "plot/robustrange.h"

class QPainter;

namespace analysisviews {

struct XyData {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> colour;  // one per point, NaN: drawn grey; empty: all grey
    QString title;               // above the plot: "Lap 3"
    QString xTitle;              // "Lateral Acceleration [g]"
    QString yTitle;
    QString colourTitle;          // empty: no colour bar
    std::vector<double> circles;  // radii round (0, 0), in the axes' unit
    QString circleUnit;           // "g": labels "1 g", "2 g"
    bool equalScale = false;      // one unit as long on both axes
};

// The most points drawn: more are thinned evenly (every n-th point).
inline constexpr std::size_t kMaxDrawnPoints = 200000;

// What the axes and the colour bar of an XY plot span: the points' values as a value axis of
// the time plots takes them (ValueExtent: a lone outlier left out unless `allValues`), the
// circles round the origin taken in.
struct XyExtents {
    double xLo = 0.0;
    double xHi = -1.0;  // below xLo: no point (nor circle)
    double yLo = 0.0;
    double yHi = -1.0;
    std::optional<plot::ValueRange> colour;  // none: no colour value
    std::size_t outside = 0;                 // points beyond the axes (drawn nowhere)
};
[[nodiscard]] XyExtents ExtentsOf(const XyData& data, bool allValues);

class XyPlotView : public QWidget {
    Q_OBJECT
  public:
    explicit XyPlotView(QWidget* parent = nullptr);

    void setData(XyData data);
    [[nodiscard]] const XyData& data() const { return m_data; }
    // "Show All Values": the axes take in every point (ExtentsOf).
    void setAllValues(bool all);
    [[nodiscard]] bool allValues() const { return m_allValues; }
    // Draws into `target` of any painter (this widget, a QImage, an SVG generator).
    void render(QPainter& painter, const QRect& target) const;

    [[nodiscard]] QSize sizeHint() const override { return {640, 520}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    XyData m_data;
    bool m_allValues = false;
};

}  // namespace analysisviews
