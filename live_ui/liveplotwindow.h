// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's live plot: the viewer's plot panes over the last 60 s of the values the monitor
// window shows, fed from its model after every tick. A channel list beside the panes chooses
// what is drawn (tick, or drag onto a pane). The monitor window itself stays as it is: the plot
// is opened by Ctrl+P, the status line's button or the window's context menu (AttachLivePlot).
// Its time axis is the session's time during a replay, else seconds since the monitor opened.

#include <QElapsedTimer>
#include <QMainWindow>

#include <array>
#include <memory>
#include <vector>

#include "channels/channels.h"
#include "engineering/channels.h"
#include "live/messagetypes.h"
#include "monitor/monitorvalues.h"
#include "plot/series.h"

class QAction;

namespace plot {
class PlotView;
}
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

    // Takes every shown value of `state` at `seconds` and drops what is older than the window.
    void append(const MonitorState& state, double seconds);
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

  private:
    [[nodiscard]] const channels::ChannelSpec* spec(const QString& id) const;
    void syncTicks();  // the list's ticks as the panes show the channels

    struct EngineeringBuffer {
        engineering::Channel channel;
        std::shared_ptr<plot::SampleBuffer> buffer;
    };
    std::vector<EngineeringBuffer> m_engineering;

    std::array<std::shared_ptr<plot::SampleBuffer>, live::kQuantityCount> m_buffers;
    std::vector<channels::ChannelSpec> m_channels;
    plot::PlotView* m_plot = nullptr;
    channels::ChannelList* m_list = nullptr;
    QElapsedTimer m_clock;  // seconds since the window opened: the live time axis
};

// Adds "Live Plot" (Ctrl+P) to the monitor window, also as an entry of its context menu; it
// opens the window's live plot (with the display unit's channels of `engineering`, if any), or
// raises it. Returns the action.
QAction* AttachLivePlot(MonitorDisplay* display,
                        std::shared_ptr<const engineering::ChannelSet> engineering = {});

}  // namespace monitor
