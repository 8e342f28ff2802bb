// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/liveplotwindow.h"

#include <QAction>
#include <QDockWidget>
#include <QPointer>
#include <QStatusBar>

#include "channels/channellist.h"
#include "live_ui/bytesource.h"
#include "live_ui/monitordisplay.h"
#include "monitor/channelvalues.h"
#include "plot/plotview.h"

namespace monitor {

LivePlotWindow::LivePlotWindow(QWidget* parent)
    : QMainWindow(parent), m_plot(new plot::PlotView), m_list(new channels::ChannelList) {
    setObjectName(QStringLiteral("LivePlotWindow"));
    setWindowTitle(tr("Ketra2 Live Plot"));
    for (const live::QuantityInfo& info : live::Quantities()) {
        auto buffer = std::make_shared<plot::SampleBuffer>();
        m_buffers[static_cast<std::size_t>(info.quantity)] = buffer;
        channels::ChannelSpec spec = channels::QuantityChannel(info.quantity, buffer);
        spec.samples = 1;  // every channel can be chosen before its first value arrives
        m_channels.push_back(std::move(spec));
    }
    m_plot->setObjectName(QStringLiteral("LivePlots"));
    m_plot->setLiveWindow(kWindowSeconds);
    setCentralWidget(m_plot);
    auto* dock = new QDockWidget(tr("Channels"), this);
    dock->setObjectName(QStringLiteral("ChannelDock"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setWidget(m_list);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    m_list->setChannels(m_channels);
    m_list->setMinimumWidth(190);
    statusBar()->showMessage(
        tr("The last %1 s. Tick a channel or drag it onto a pane; Home follows the newest values.")
            .arg(kWindowSeconds));

    connect(m_list, &channels::ChannelList::channelToggled, this,
            [this](const QString& id, bool on) {
                if (!on) {
                    channels::HideChannel(*m_plot, id);
                } else if (const channels::ChannelSpec* s = spec(id)) {
                    channels::ShowChannel(*m_plot, *s, m_plot->paneCount());
                }
            });
    connect(m_plot, &plot::PlotView::channelDropped, this, [this](const QString& id, int pane) {
        if (const channels::ChannelSpec* s = spec(id)) {
            channels::ShowChannel(*m_plot, *s, pane < 0 ? m_plot->paneCount() : pane);
        }
    });
    connect(m_plot, &plot::PlotView::panesChanged, this, &LivePlotWindow::syncTicks);
    // What a user wiring a sensor looks at first.
    if (const channels::ChannelSpec* s = spec(channels::QuantityId(live::Quantity::Channel1))) {
        channels::ShowChannel(*m_plot, *s, 0);
    }
    resize(1000, 600);
    m_clock.start();
}

LivePlotWindow::LivePlotWindow(const MonitorDisplay& display, QWidget* parent)
    : LivePlotWindow(parent) {
    connect(&display, &MonitorDisplay::valuesChanged, this, [this, &display] {
        // A replay's values at the session's time; a port's at the time they were read.
        const ReplaySource* replay = display.replay();
        append(display.model().state(), replay != nullptr
                                            ? replay->position()
                                            : static_cast<double>(m_clock.nsecsElapsed()) * 1e-9);
    });
}

void LivePlotWindow::syncTicks() {
    for (const auto& c : m_channels) {
        m_list->setChecked(c.id, channels::PaneOfChannel(*m_plot, c.id) >= 0);
    }
}

const channels::ChannelSpec* LivePlotWindow::spec(const QString& id) const {
    for (const auto& c : m_channels) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

const plot::SampleSource* LivePlotWindow::channelSource(const QString& id) const {
    const channels::ChannelSpec* s = spec(id);
    return s != nullptr ? s->source.get() : nullptr;
}

void LivePlotWindow::append(const MonitorState& state, double seconds) {
    for (const live::QuantityInfo& info : live::Quantities()) {
        double value = 0.0;
        plot::SampleBuffer& buffer = *m_buffers[static_cast<std::size_t>(info.quantity)];
        if (ShownValue(state, info.quantity, value)) buffer.append(seconds, value);
        buffer.dropBefore(seconds - kWindowSeconds);
    }
    for (const EngineeringBuffer& e : m_engineering) {
        double value = 0.0;
        if (ShownChannelValue(state, e.channel, value)) e.buffer->append(seconds, value);
        e.buffer->dropBefore(seconds - kWindowSeconds);
    }
    m_plot->dataChanged();
}

void LivePlotWindow::addEngineeringChannels(const engineering::ChannelSet& set) {
    for (const engineering::Channel& channel : set.channels) {
        if (channel.input.kind != engineering::InputKind::Quantity) continue;
        auto buffer = std::make_shared<plot::SampleBuffer>();
        channels::ChannelSpec spec;
        spec.id = QString::fromStdString(channel.label());
        spec.caption = QString::fromStdString(channel.name);
        spec.unit = QString::fromStdString(channel.units);
        spec.group = tr("Display unit channels");
        spec.decimals = channel.decimals;
        spec.samples = 1;  // can be chosen before its first value arrives
        spec.source = buffer;
        m_channels.push_back(std::move(spec));
        m_engineering.push_back({channel, std::move(buffer)});
    }
    m_list->setChannels(m_channels);  // made again unticked
    syncTicks();
}

QAction* AttachLivePlot(MonitorDisplay* display,
                        std::shared_ptr<const engineering::ChannelSet> engineering) {
    auto* action = new QAction(QObject::tr("Live Plot"), display);
    action->setObjectName(QStringLiteral("LivePlotAction"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    action->setShortcutContext(Qt::WindowShortcut);
    // A window of its own, closed with the monitor, made now and hidden: it collects from the
    // start, so that its first opening shows the last 60 s. Closing only hides it: it goes on
    // collecting.
    QPointer<LivePlotWindow> window = new LivePlotWindow(*display, display);
    if (engineering) window->addEngineeringChannels(*engineering);
    window->setWindowFlag(Qt::Window);
    QObject::connect(action, &QAction::triggered, display, [window] {
        if (window.isNull()) return;
        window->show();
        window->raise();
        window->activateWindow();
    });
    display->addAction(action);
    if (display->contextMenuPolicy() == Qt::DefaultContextMenu) {
        display->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    return action;
}

}  // namespace monitor
