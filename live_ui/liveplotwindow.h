// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's live plot: the viewer's plot panes over the last 60 s of the values the monitor
// reads, fed with the bytes of every tick. Each message is judged by the plausibility rules as
// it comes (session/liveplausibility.h) and plotted once accepted, at its own time; a strip under
// the time axis marks where bytes were skipped and samples rejected. A channel list beside the
// panes chooses what is drawn (tick, or drag onto a pane). The monitor window itself stays as it
// is: the plot is opened by Ctrl+P, the status line's button or the window's context menu
// (AttachLivePlot). Its time axis is the session's time during a replay, else seconds since the
// monitor opened.

#include <QElapsedTimer>
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "channels/channels.h"
#include "engineering/channels.h"
#include "live/messagetypes.h"
#include "live/scanner.h"
#include "monitor/monitorvalues.h"
#include "plot/series.h"
#include "session/liveplausibility.h"
#include "session/quality.h"

class QAction;

namespace plot {
class PlotView;
class QualityStrip;
}  // namespace plot
namespace channels {
class ChannelList;
}

namespace monitor {

class MonitorDisplay;

class LivePlotWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr double kWindowSeconds = 60.0;

    // Follows `display`'s ticks while both exist.
    explicit LivePlotWindow(const MonitorDisplay& display, QWidget* parent = nullptr);
    // Without a monitor (the caller feeds it with append()).
    explicit LivePlotWindow(QWidget* parent = nullptr);

    // Bytes of the line read at `seconds` (never going back): their messages, judged, are
    // plotted once accepted, each at its place between the previous read and this one; what is
    // older than the window is dropped.
    void feed(live::ByteSpan bytes, double seconds);
    // The line was broken off: what waits to be judged is judged, the next bytes start anew.
    void restartStream();
    // Position X and Y are plotted from this origin (the monitor's "Reset Origin").
    void setOrigin(double longitude, double latitude);
    // Offers the display unit's channels too ("Oil Pres [Bar]"): each the polynomial of the value
    // the monitor shows for its input. Channels derived from the lap beacon are left out.
    void addEngineeringChannels(const engineering::ChannelSet& set);

    [[nodiscard]] plot::PlotView* plotView() const { return m_plot; }
    [[nodiscard]] channels::ChannelList* channelList() const { return m_list; }
    [[nodiscard]] const plot::SampleBuffer& buffer(live::Quantity quantity) const {
        return *m_buffers[static_cast<std::size_t>(quantity)];
    }
    // The samples of a channel offered by its id ("Oil Pres [Bar]"); nullptr for none.
    [[nodiscard]] const plot::SampleSource* channelSource(const QString& id) const;
    [[nodiscard]] plot::QualityStrip* qualityStrip() const { return m_strip; }
    // Samples rejected as implausible and bytes skipped since the window opened.
    [[nodiscard]] std::uint64_t rejectedSamples() const { return m_judge.totalRejected(); }
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_scanner.skippedBytes(); }

  private:
    [[nodiscard]] const channels::ChannelSpec* spec(const QString& id) const;
    void syncTicks();  // the list's ticks as the panes show the channels
    void judged(const session::JudgedSample& sample);
    void addEvent(std::deque<session::QualityEvent>& events, double time, std::uint64_t count);

    struct EngineeringBuffer {
        engineering::Channel channel;
        std::shared_ptr<plot::SampleBuffer> buffer;
    };
    std::vector<EngineeringBuffer> m_engineering;

    std::array<std::shared_ptr<plot::SampleBuffer>, live::kQuantityCount> m_buffers;
    std::vector<channels::ChannelSpec> m_channels;
    plot::PlotView* m_plot = nullptr;
    plot::QualityStrip* m_strip = nullptr;
    channels::ChannelList* m_list = nullptr;
    QElapsedTimer m_clock;  // seconds since the window opened: the live time axis

    live::StreamScanner m_scanner;
    session::LivePlausibility m_judge{[this](const session::JudgedSample& s) { judged(s); }};
    MonitorState m_accepted;    // the accepted values, as they came (not smoothed)
    std::uint64_t m_bytes = 0;  // fed so far
    double m_lastRead = -1.0;   // seconds of the last read; -1: none yet
    std::uint64_t m_lastSkipped = 0;
    std::uint64_t m_judged = 0;  // messages judged so far
    // Where bytes were skipped and samples rejected, over the window, in time order.
    std::deque<session::QualityEvent> m_skipped;
    std::deque<session::QualityEvent> m_rejected;
};

// Adds "Live Plot" (Ctrl+P) to the monitor window, also as an entry of its context menu; it
// opens the window's live plot (with the display unit's channels of `engineering`, if any), or
// raises it. Returns the action.
QAction* AttachLivePlot(MonitorDisplay* display,
                        std::shared_ptr<const engineering::ChannelSet> engineering = {});

}  // namespace monitor
