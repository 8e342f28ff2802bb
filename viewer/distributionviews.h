// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The XY plot and the histogram in the viewer's window, as tabs beside the plots, over the
// document's channels (math channels among them) and its laps; their exports in the File menu.
// Their axes follow the plots' "Show All Values", which their right-click menus offer too.
// The numbers come from mathchannels/ through the plain functions below, which the command
// line's pictures use too.

#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <span>
#include <vector>

#include "analysisviews/histogramview.h"
#include "analysisviews/panels.h"
#include "analysisviews/xyplotview.h"
#include "channels/channels.h"
#include "engineering/channels.h"
#include "mathchannels/mathfile.h"
#include "mathchannels/series.h"
#include "plot/export.h"
#include "session/session.h"

class QAction;
class QThread;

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
// A session held beside the one on screen, for histograms side by side: its channels made as
// the window makes its own (quantities, the display unit's, the math channels).
struct OtherSession {
    std::shared_ptr<const session::Session> session;
    std::vector<channels::ChannelSpec> channels;
    QString name;  // its file's name
};
// The channels of `session` as the window lists them, with the display unit's channels of
// `configuration` (nullptr: none) and the math channels of `math`; on any thread.
[[nodiscard]] std::vector<channels::ChannelSpec> WindowChannelsOf(
    const std::shared_ptr<const session::Session>& session,
    const engineering::ChannelSet* configuration, std::span<const mathchannels::Definition> math);

// `widthUsed`: the bin width drawn (the default one for a width of 0). A stretch of the other
// session (Stretch::other) is drawn from `other`'s channel of the same id (none without it).
// The bins span the values of all stretches as a value axis takes them: without a lone
// outlier unless `allValues` ("Show All Values"); the time of values beyond is said per series.
[[nodiscard]] analysisviews::HistogramData MakeHistogramData(
    const std::vector<channels::ChannelSpec>& channels, const session::Session& session,
    const analysisviews::HistogramChoice& choice, double shownStart, double shownEnd,
    double* widthUsed = nullptr, const OtherSession* other = nullptr, bool allValues = false);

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

    // Reads a session off the GUI thread to draw its histograms beside the one on screen
    // (otherSessionOpened follows); false while one is read.
    bool openOtherSession(const QString& path);
    [[nodiscard]] const OtherSession* otherSession() const {
        return m_other.session ? &m_other : nullptr;
    }
    ~DistributionViews() override;  // waits for a session being read

  signals:
    void otherSessionOpened(bool ok, const QString& message);

  private:
    void channelsChanged();
    // Marks a view's data out of date, and fills it again at once if its tab is on top; else
    // when its tab comes on top, or before it is exported. Over a long session the points and
    // the bins take a while and the XY points much memory: a session opens without them.
    void updateXy();
    void updateHistogram();
    void fillXy();
    void fillHistogram();
    void fillShown();
    [[nodiscard]] bool allValues() const;
    void exportDialog(bool xy);

    ViewerWindow& m_window;
    analysisviews::XyPanel* m_xy;
    analysisviews::HistogramPanel* m_histogram;
    QAction* m_exportXy = nullptr;
    QAction* m_exportHistogram = nullptr;
    OtherSession m_other;
    QThread* m_reading = nullptr;  // the other session being read
    bool m_xyStale = true;
    bool m_histogramStale = true;
};

}  // namespace viewer
