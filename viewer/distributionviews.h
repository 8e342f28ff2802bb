// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The XY plot and the histogram in the viewer's window, as tabs beside the plots, over the
// document's channels (math channels among them) and its laps; their exports in the File menu.
// The numbers come from mathchannels/ through the plain functions below, which the command
// line's pictures use too.

#include <QObject>
#include <QSize>
#include <QString>

#include <vector>

#include "analysisviews/histogramview.h"
#include "analysisviews/panels.h"
#include "analysisviews/xyplotview.h"
#include "mathchannels/series.h"
#include "plot/export.h"
#include "session/session.h"
#include "channels/channels.h"

class QAction;

namespace viewer {

class ViewerWindow;

// A channel's samples as math channels read them (empty without a source).
[[nodiscard]] mathchannels::SeriesView SeriesOf(const channels::ChannelSpec& spec);

// The seconds of a stretch: the session from 0 to its last message, a lap from its start to
// the next lap's (session::LapRange), the range shown as given.
struct Window {
    double start = 0.0;
    double end = 0.0;
};
[[nodiscard]] Window StretchWindow(const session::Session& session,
                                   const analysisviews::Stretch& stretch, double shownStart,
                                   double shownEnd);

// The G-G diagram: lateral against longitudinal acceleration coloured by speed.
[[nodiscard]] analysisviews::XyChoice GgChoice();
// The XY plot's default: the G-G diagram's channels.
[[nodiscard]] bool IsGg(const analysisviews::XyChoice& choice);

// Unknown ids give no points.
[[nodiscard]] analysisviews::XyData MakeXyData(const std::vector<channels::ChannelSpec>& channels,
                                               const session::Session& session,
                                               const analysisviews::XyChoice& choice,
                                               double shownStart, double shownEnd);
// `widthUsed`: the bin width drawn (the default one for a width of 0).
[[nodiscard]] analysisviews::HistogramData MakeHistogramData(
    const std::vector<channels::ChannelSpec>& channels, const session::Session& session,
    const analysisviews::HistogramChoice& choice, double shownStart, double shownEnd,
    double* widthUsed = nullptr);

// A view drawn as PNG or SVG (by the file's suffix), `size` pixels.
[[nodiscard]] plot::ExportResult ExportXy(const analysisviews::XyPlotView& view,
                                          const QString& path, QSize size);
[[nodiscard]] plot::ExportResult ExportHistogram(const analysisviews::HistogramView& view,
                                                 const QString& path, QSize size);

class DistributionViews : public QObject {
    Q_OBJECT
  public:
    explicit DistributionViews(ViewerWindow& window);

    [[nodiscard]] analysisviews::XyPanel* xyPanel() const { return m_xy; }
    [[nodiscard]] analysisviews::HistogramPanel* histogramPanel() const { return m_histogram; }
    [[nodiscard]] QAction* exportXyAction() const { return m_exportXy; }
    [[nodiscard]] QAction* exportHistogramAction() const { return m_exportHistogram; }

  private:
    void channelsChanged();
    void updateXy();
    void updateHistogram();
    void exportDialog(bool xy);

    ViewerWindow& m_window;
    analysisviews::XyPanel* m_xy;
    analysisviews::HistogramPanel* m_histogram;
    QAction* m_exportXy = nullptr;
    QAction* m_exportHistogram = nullptr;
};

}  // namespace viewer
