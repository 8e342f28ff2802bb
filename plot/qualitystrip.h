// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin strip under a plot's time axis that marks where the data is bad: bytes skipped (in no
// message) and samples rejected as implausible, per bin of time; hovering a mark tells its
// counts. What a bin holds is computed by the caller's provider (session/quality.h); the strip
// follows the plot's view and draws.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace plot {

class PlotView;

struct StripMark {
    double start = 0.0;  // seconds
    double end = 0.0;
    std::uint64_t skippedBytes = 0;
    std::uint64_t rejectedSamples = 0;
};

class QualityStrip : public QWidget {
    Q_OBJECT
  public:
    // The marks of [t0, t1) in `bins` bins; empty bins left out.
    using Provider = std::function<std::vector<StripMark>(double t0, double t1, int bins)>;

    explicit QualityStrip(PlotView& plot, QWidget* parent = nullptr);
    void setProvider(Provider provider);
    // The marks as drawn now (for the tooltips), from the provider and the plot's view.
    [[nodiscard]] std::vector<StripMark> marks() const;
    // The tooltip at strip x: "3 bytes skipped, 1 sample rejected, 1:02.150 to 1:02.400";
    // empty where nothing is marked.
    [[nodiscard]] QString textAt(int x) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // The strip's x of a plot time, and the plot's width in bins.
    [[nodiscard]] double xOf(double time) const;
    [[nodiscard]] int bins() const;

    PlotView& m_plot;
    Provider m_provider;
};

}  // namespace plot
