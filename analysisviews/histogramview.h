// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The histogram: the share of time a channel spends in each bin, in percent, for one stretch or
// two side by side (two laps, a lap and the session, two sessions), each in its own colour.

#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

namespace analysisviews {

struct HistogramSeries {
    QString name;  // "Lap 3"
    double origin = 0.0;
    double binWidth = 1.0;
    std::vector<double> percent;  // bin i: [origin + i binWidth, origin + (i + 1) binWidth)
    double percentOutside = 0.0;  // of the time, with a value beyond the axis (in no bin)
};

struct HistogramData {
    QString title;                        // "Speed [m/s]"
    QString valueTitle;                   // the horizontal axis: "Speed [m/s]"
    std::vector<HistogramSeries> series;  // one or two
};

class HistogramView : public QWidget {
    Q_OBJECT
  public:
    explicit HistogramView(QWidget* parent = nullptr);

    void setData(HistogramData data);
    [[nodiscard]] const HistogramData& data() const { return m_data; }
    void render(QPainter& painter, const QRect& target) const;

    [[nodiscard]] QSize sizeHint() const override { return {640, 480}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HistogramData m_data;
};

}  // namespace analysisviews
