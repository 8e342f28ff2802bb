// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/liveplotwindow.h"

#include <QAction>
#include <QDockWidget>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "channels/channellist.h"
#include "channels/channels.h"
#include "live_ui/bytesource.h"
#include "live_ui/monitordisplay.h"
#include "monitor/channelvalues.h"
#include "plot/plotview.h"
#include "plot/qualitystrip.h"
#include "qtsupport/bytes.h"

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
    // Under the time axis: where bytes were skipped and samples rejected.
    m_strip = new plot::QualityStrip(*m_plot);
    m_strip->setProvider([this](double t0, double t1, int bins) {
        const std::vector<session::QualityEvent> skipped(m_skipped.begin(), m_skipped.end());
        const std::vector<session::QualityEvent> rejected(m_rejected.begin(), m_rejected.end());
        return channels::StripMarks(skipped, rejected, t0, t1, bins);
    });
    auto* plots = new QWidget;
    auto* plotsLayout = new QVBoxLayout(plots);
    plotsLayout->setContentsMargins(0, 0, 0, 0);
    plotsLayout->setSpacing(0);
    plotsLayout->addWidget(m_plot, 1);
    plotsLayout->addWidget(m_strip);
    setCentralWidget(plots);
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
    // A replay's bytes at the session's time; a port's at the time they were read.
    const auto now = [this, &display] {
        const ReplaySource* replay = display.replay();
        return replay != nullptr ? replay->position()
                                 : static_cast<double>(m_clock.nsecsElapsed()) * 1e-9;
    };
    connect(&display, &MonitorDisplay::bytesRead, this,
            [this, &display, now](const QByteArray& bytes) {
                const GpsState& gps = display.model().state().gps;
                setOrigin(gps.OriginLongitude, gps.OriginLatitude);
                feed(qtsupport::AsByteSpan(bytes), now());
            });
    connect(&display, &MonitorDisplay::lineBroken, this, &LivePlotWindow::restartStream);
    // On a quiet line the last samples still come out once they have waited their longest.
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("LivePlotJudgeTimer"));
    connect(timer, &QTimer::timeout, this, [this, now] {
        if (m_lastRead < 0.0) return;
        const std::uint64_t before = m_judged;
        m_judge.expire(std::max(now(), m_lastRead));
        if (m_judged != before) {
            m_plot->dataChanged();
            m_strip->update();
        }
    });
    timer->start(static_cast<int>(session::LivePlausibility::kMaxHoldSeconds * 500));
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

void LivePlotWindow::setOrigin(double longitude, double latitude) {
    m_accepted.gps.OriginLongitude = longitude;
    m_accepted.gps.OriginLatitude = latitude;
}

void LivePlotWindow::feed(live::ByteSpan bytes, double seconds) {
    const std::uint64_t first = m_bytes;
    const std::uint64_t end = m_bytes + bytes.size();
    const double previous = m_lastRead;
    m_scanner.feed(bytes, [&](const live::LiveMessage& message, std::uint64_t offset) {
        // A message is timed by its last byte.
        m_judge.add(message,
                    session::MessageTime(previous, seconds, first, end,
                                         offset + static_cast<std::uint64_t>(message.Length)));
    });
    m_bytes = end;
    m_lastRead = seconds;
    m_judge.expire(seconds);
    if (m_scanner.skippedBytes() != m_lastSkipped) {
        addEvent(m_skipped, seconds, m_scanner.skippedBytes() - m_lastSkipped);
        m_lastSkipped = m_scanner.skippedBytes();
    }

    const double oldest = seconds - kWindowSeconds;
    for (const auto& buffer : m_buffers) buffer->dropBefore(oldest);
    for (const EngineeringBuffer& e : m_engineering) e.buffer->dropBefore(oldest);
    for (auto* events : {&m_skipped, &m_rejected}) {
        while (!events->empty() && events->front().time < oldest) events->pop_front();
    }
    m_plot->dataChanged();
    m_strip->update();
}

void LivePlotWindow::restartStream() {
    const auto emitAll = [&](const live::LiveMessage& message, std::uint64_t) {
        m_judge.add(message, std::max(m_lastRead, 0.0));
    };
    m_scanner.finish(emitAll);
    m_judge.finish();
    m_plot->dataChanged();
    m_strip->update();
}

void LivePlotWindow::addEvent(std::deque<session::QualityEvent>& events, double time,
                              std::uint64_t count) {
    // Rejections come out as they are judged, a little out of order across types.
    auto at = events.end();
    while (at != events.begin() && std::prev(at)->time > time) --at;
    events.insert(at, {time, count});
}

void LivePlotWindow::judged(const session::JudgedSample& sample) {
    ++m_judged;
    if (sample.why != session::Rejection::None) {
        addEvent(m_rejected, sample.seconds, 1);
        return;
    }
    // The accepted values as the monitor routes them, each plotted at the message's time.
    live::LiveMessage message;
    message.TypeCode = sample.typeCode;
    message.Values = sample.values;
    message.ValueCount = sample.valueCount;
    TickValues tick;
    const AnalogueReading analogue = RouteMessage(message, tick, m_accepted.gps);
    if (analogue.label >= 0) {
        m_accepted.analogue[static_cast<std::size_t>(analogue.label)] = analogue.volts;
        m_accepted.analogueShown[static_cast<std::size_t>(analogue.label)] = true;
    }
    for (std::size_t slot = 0; slot < tick.received.size(); ++slot) {
        if (!tick.received[slot]) continue;
        m_accepted.values[slot] = tick.values[slot];
        m_accepted.slotReceived[slot] = true;
        m_accepted.slotsShown = true;
    }
    const auto carried = [&](live::Quantity quantity) {
        const int slot = SlotOf(quantity);
        if (slot >= 0) return tick.received[static_cast<std::size_t>(slot)];
        return analogue.label ==
               static_cast<int>(quantity) - static_cast<int>(live::Quantity::Channel1);
    };
    for (const live::QuantityInfo& info : live::Quantities()) {
        double value = 0.0;
        if (carried(info.quantity) && ShownValue(m_accepted, info.quantity, value)) {
            m_buffers[static_cast<std::size_t>(info.quantity)]->append(sample.seconds, value);
        }
    }
    for (const EngineeringBuffer& e : m_engineering) {
        double value = 0.0;
        if (carried(e.channel.input.quantity) && ShownChannelValue(m_accepted, e.channel, value)) {
            e.buffer->append(sample.seconds, value);
        }
    }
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
