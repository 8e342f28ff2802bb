// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackviews/lapoverlayview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/series.h"
#include "trackviews/laptable.h"

namespace trackviews {

namespace {

// The finite points of a trace against the grid (a lap's values end where the lap ends).
std::shared_ptr<plot::SampleBuffer> Trace(const std::vector<double>& grid,
                                          const std::vector<double>& values) {
    auto buffer = std::make_shared<plot::SampleBuffer>();
    // The shorter vector bounds the loop: a grid of 5 points against 3 values gives at most 3
    // points.
    for (std::size_t i = 0; i < grid.size() && i < values.size(); ++i)
        if (std::isfinite(values[i])) buffer->append(grid[i], values[i]);
    return buffer;
}

// The result points into the session's own laps and is good only as long as the session is.
// compareLapSet() takes null as a reason to refuse the lap.
const session::Lap* FindLap(const session::Session& session, int number) {
    for (const auto& lap : session.laps())
        if (lap.number == number) return &lap;
    return nullptr;
}

}  // namespace

// Builds the controls, connects them to the same setters other code calls, and ends in the empty
// state through clear(). Where those setters change a box themselves they block its signals, so
// that a change does not come back to them as a user's choice.
LapOverlayView::LapOverlayView(QWidget* parent)
    : QWidget(parent),
      m_title(new QLabel(this)),
      m_referenceBox(new QComboBox(this)),
      m_axisBox(new QComboBox(this)),
      m_addChannel(new QComboBox(this)),
      m_plot(new plot::PlotView(this)) {
    m_plot->setXAxis(tr("Distance"), tr("m"));
    // Lap names can come from file names; as plain text, a "<" or "&" in them is not read as
    // markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setContentsMargins(6, 4, 6, 2);
    // A title of eight laps named by their files wraps rather than widening the window.
    m_title->setWordWrap(true);
    m_referenceBox->setObjectName(QStringLiteral("OverlayReference"));
    m_referenceBox->setToolTip(tr("The lap the time differences are measured against"));
    m_axisBox->setObjectName(QStringLiteral("OverlayAxis"));
    // The order counts: the handler below takes index 1 as lap time, and setAxis() selects by the
    // same numbers.
    m_axisBox->addItem(tr("By distance"));
    m_axisBox->addItem(tr("By lap time"));
    m_addChannel->setObjectName(QStringLiteral("OverlayAddChannel"));
    // Entry 0 is a prompt and not a channel; setChannelChoices() keeps it and replaces the entries
    // after it.
    m_addChannel->addItem(tr("Add a channel..."));
    for (const live::QuantityInfo& info : live::Quantities())
        m_addChannel->addItem(channels::QuantityId(info.quantity));
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(6, 2, 6, 2);
    controls->addWidget(new QLabel(tr("Reference:"), this));
    controls->addWidget(m_referenceBox);
    controls->addWidget(m_axisBox);
    controls->addWidget(m_addChannel);
    controls->addStretch(1);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addLayout(controls);
    box->addWidget(m_title);
    box->addWidget(m_plot, 1);
    connect(m_referenceBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no selection; cast to std::size_t it would become a huge number.
        if (index >= 0) setReference(static_cast<std::size_t>(index));
    });
    connect(m_axisBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        setAxis(index == 1 ? engineering::OverlayAxis::Time : engineering::OverlayAxis::Distance);
    });
    connect(m_addChannel, &QComboBox::activated, this, [this](int index) {
        if (index <= 0) return;
        // The id is read before the box returns to its prompt. That reset does not call this
        // handler again, because activated is sent for user choices only.
        const QString id = m_addChannel->itemText(index);
        m_addChannel->setCurrentIndex(0);
        if (m_channels.contains(id)) return;
        QStringList ids = m_channels;
        ids.push_back(id);
        setChannels(std::move(ids));
    });
    connect(m_plot, &plot::PlotView::cursorTimeChanged, this, [this](double x) {
        // The flag is set while setCursorTime() moves the plot's cursor; without this test a time
        // given from outside would be sent back as a request.
        if (m_settingCursor || m_overlay.grid.empty() || !std::isfinite(x)) return;
        // Positions on the axis belong to the reference lap. If that lap is from another session,
        // its times mean nothing in the session shown, so no request is made.
        if (m_reference >= m_laps.size() || m_laps[m_reference].session != m_session) return;
        const engineering::DistanceTrace& ref = m_traces[m_reference];
        // Turns the axis position back into session time. By lap time, the start of the reference
        // lap is added: for a lap starting at 120 s, x = 15 requests 135 s.
        const double t = m_axis == engineering::OverlayAxis::Distance
                             ? ref.timeAt(x)
                             : (ref.time.empty() ? std::nan("") : ref.time.front() + x);
        if (std::isfinite(t)) emit cursorTimeRequested(t);
    });
    clear();
}

void LapOverlayView::setCursorTime(double seconds) {
    // Stays NaN when no laps are shown, when the reference lap is from another session, or when
    // the time is outside that lap. For a reference lap from 120 s to 200 s on the time axis, 135
    // s gives 15 and 210 s gives NaN.
    double x = std::numeric_limits<double>::quiet_NaN();
    // m_laps and m_traces are filled and cleared together, so one bounds check covers both.
    if (m_reference < m_traces.size() && m_laps[m_reference].session == m_session) {
        const engineering::DistanceTrace& ref = m_traces[m_reference];
        if (!ref.time.empty() && seconds >= ref.time.front() && seconds <= ref.time.back())
            x = m_axis == engineering::OverlayAxis::Distance ? ref.distanceAt(seconds)
                                                             : seconds - ref.time.front();
    }
    m_settingCursor = true;
    m_plot->setCursorTime(x);
    m_settingCursor = false;
}

void LapOverlayView::setSession(std::shared_ptr<const session::Session> session) {
    m_session = std::move(session);
    clear();
    // clear() has dropped the laps, those of other sessions included, so only the new session's
    // channel list is still of use. m_session must already hold the new session, as the test
    // compares against it.
    std::erase_if(m_sessionChannels,
                  [this](const SessionChannels& held) { return held.session != m_session; });
}

// Drops the laps and what was computed from them but keeps the chosen channels and the axis, so
// the next comparison appears in the same form. m_reference keeps its old value, which is why its
// users check it against the number of laps.
void LapOverlayView::clear() {
    m_laps.clear();
    m_traces.clear();
    m_overlay = {};
    {
        const QSignalBlocker block(m_referenceBox);
        m_referenceBox->clear();
    }
    while (m_plot->paneCount() > 0) m_plot->removePane(0);
    showMessage(tr("Choose two or more laps in the lap table (Ctrl+click, up to %1) to lay them "
                   "over each other")
                    .arg(kMaxLaps));
}

void LapOverlayView::showMessage(const QString& text) {
    // Without laps the panes are hidden (their own hint speaks of channels to drag).
    m_plot->hide();
    m_title->setAlignment(Qt::AlignCenter);
    // Expanding lets the message fill the height the hidden plot leaves; rebuild() sets the policy
    // back to Fixed.
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_title->setText(text);
}

QString LapOverlayView::title() const {
    return m_title->text();
}

bool LapOverlayView::compareLaps(int reference, int other) {
    if (!m_session) {
        clear();
        return false;
    }
    // The reference is placed first, hence index 0.
    return compareLapSet({{m_session, reference, tr("Lap %1").arg(reference)},
                          {m_session, other, tr("Lap %1").arg(other)}},
                         0);
}

// Gathers the traces in a local vector and stores them only when every lap has passed. A lap that
// cannot be used therefore leaves the view empty with a message, never with part of the set.
bool LapOverlayView::compareLapSet(std::vector<OverlayLap> laps, std::size_t reference) {
    clear();
    // Surplus laps are cut from the end before the reference is checked, so a reference among
    // those cut makes the call return false.
    if (laps.size() > static_cast<std::size_t>(kMaxLaps)) laps.resize(kMaxLaps);
    if (laps.size() < 2 || reference >= laps.size()) return false;
    std::vector<engineering::DistanceTrace> traces;
    for (const OverlayLap& lap : laps) {
        if (!lap.session || !FindLap(*lap.session, lap.number)) {
            showMessage(tr("%1 is not a complete lap").arg(lap.name));
            return false;
        }
        traces.push_back(engineering::LapDistance(*lap.session, lap.number));
        // Written as a negation so that a NaN total is refused too; total() <= 0.0 would let it
        // pass.
        if (traces.back().source == engineering::DistanceSource::None ||
            !(traces.back().total() > 0.0)) {
            showMessage(tr("No GPS speed or position in %1: no distance to lay it over the "
                           "others")
                            .arg(lap.name));
            return false;
        }
    }
    // Index k stands for the same lap in m_laps, m_traces and the reference box, and in the
    // overlay that rebuild() computes, so these are replaced together.
    m_laps = std::move(laps);
    m_traces = std::move(traces);
    m_reference = reference;
    {
        // The first addItem() moves the box from no selection to entry 0; unblocked, that would
        // call setReference(0) and replace the reference just stored.
        const QSignalBlocker block(m_referenceBox);
        for (const OverlayLap& lap : m_laps) m_referenceBox->addItem(lap.name);
        m_referenceBox->setCurrentIndex(static_cast<int>(m_reference));
    }
    rebuild();
    return true;
}

void LapOverlayView::setChannels(QStringList ids) {
    m_channels = std::move(ids);
    // Without laps the ids are only remembered, since rebuild() needs a valid reference; the next
    // comparison uses them.
    if (!m_laps.empty()) rebuild();
}

void LapOverlayView::setSessionChannels(const std::shared_ptr<const session::Session>& session,
                                        std::vector<channels::ChannelSpec> channels) {
    if (!session) return;
    // Lists of other sessions no lap shows any more are let go.
    std::erase_if(m_sessionChannels, [&](const SessionChannels& held) {
        return held.session == session ||
               (held.session != m_session &&
                std::none_of(m_laps.begin(), m_laps.end(),
                             [&](const OverlayLap& lap) { return lap.session == held.session; }));
    });
    // Any earlier list of this session was erased above, so the session has one entry, and
    // channelOf() can take the first match.
    m_sessionChannels.push_back({session, std::move(channels)});
    const bool shown = std::any_of(m_laps.begin(), m_laps.end(),
                                   [&](const OverlayLap& lap) { return lap.session == session; });
    if (shown) rebuild();
}

void LapOverlayView::setChannelChoices(const std::vector<channels::ChannelSpec>& channels) {
    const QSignalBlocker block(m_addChannel);
    while (m_addChannel->count() > 1) m_addChannel->removeItem(1);
    // rebuild() passes over channels without samples, so they are not offered.
    for (const channels::ChannelSpec& spec : channels)
        if (spec.samples > 0) m_addChannel->addItem(spec.id);
}

// Returns null both when the session has no list and when its list lacks the id. The pointer leads
// into m_sessionChannels and can be invalidated when that changes, so rebuild() adds missing lists
// before it asks for the first channel.
const channels::ChannelSpec* LapOverlayView::channelOf(const session::Session* session,
                                                       const QString& id) const {
    const auto held =
        std::find_if(m_sessionChannels.begin(), m_sessionChannels.end(),
                     [&](const SessionChannels& c) { return c.session.get() == session; });
    if (held == m_sessionChannels.end()) return nullptr;
    const auto found = std::find_if(held->channels.begin(), held->channels.end(),
                                    [&](const channels::ChannelSpec& c) { return c.id == id; });
    return found == held->channels.end() ? nullptr : &*found;
}

void LapOverlayView::setAxis(engineering::OverlayAxis axis) {
    m_axis = axis;
    {
        // The choice may come from the box itself or from code; blocking keeps the second case
        // from calling setAxis() again and rebuilding twice.
        const QSignalBlocker block(m_axisBox);
        m_axisBox->setCurrentIndex(axis == engineering::OverlayAxis::Time ? 1 : 0);
    }
    if (!m_laps.empty()) rebuild();
}

void LapOverlayView::setReference(std::size_t reference) {
    // Also covers the empty view: with no laps, every index is out of range.
    if (reference >= m_laps.size()) return;
    m_reference = reference;
    {
        const QSignalBlocker block(m_referenceBox);
        m_referenceBox->setCurrentIndex(static_cast<int>(reference));
    }
    rebuild();
}

// Draws the plot and title afresh from the laps, traces, reference, axis and channels. It indexes
// m_laps with m_reference unchecked, so callers must make sure there are laps and that the
// reference is one of them. Channel panes come first, the time differences last.
void LapOverlayView::rebuild() {
    while (m_plot->paneCount() > 0) m_plot->removePane(0);
    const bool byDistance = m_axis == engineering::OverlayAxis::Distance;
    m_plot->setXAxis(byDistance ? tr("Distance") : tr("Lap Time"), byDistance ? tr("m") : tr("s"));
    // Puts all laps on one grid, with the session time of each lap at each grid point and its
    // difference from the reference. The step must suit the axis: kStep for distance, kTimeStep
    // for lap time.
    m_overlay =
        engineering::OverlayLapSet(m_traces, m_reference, m_axis, byDistance ? kStep : kTimeStep);
    const auto channel = [](const QString& name, const QString& unit, const QColor& colour,
                            int decimals, std::shared_ptr<plot::SampleBuffer> source) {
        plot::Channel c;
        c.id = name;
        c.name = name;
        c.unit = unit;
        c.colour = colour;
        c.decimals = decimals;
        c.source = std::move(source);
        return c;
    };
    // A session without a channel list of its own: its quantities.
    for (const OverlayLap& lap : m_laps) {
        if (std::none_of(m_sessionChannels.begin(), m_sessionChannels.end(),
                         [&](const SessionChannels& c) { return c.session == lap.session; })) {
            // The list is kept, so later rebuilds find it and do not make it again.
            m_sessionChannels.push_back({lap.session, channels::SessionChannels(lap.session)});
        }
    }
    for (const QString& id : m_channels) {
        // The count is the index one past the last pane, so the curves of this id share a new one.
        // If no lap has the channel, nothing is added and the next id gets the same index.
        const int pane = m_plot->paneCount();
        for (std::size_t k = 0; k < m_laps.size(); ++k) {
            const channels::ChannelSpec* spec = channelOf(m_laps[k].session.get(), id);
            // A lap without this channel is skipped while the others are still drawn. The colour
            // follows k and not the number of curves drawn, so a lap keeps its colour in every
            // pane.
            if (spec == nullptr || spec->samples == 0 || !spec->source) continue;
            const plot::Samples samples = spec->source->samples();
            if (samples.size() == 0) continue;
            const session::SeriesView series{samples.t, samples.vf, samples.v};
            // The channel is read at the session times at which lap k reaches the grid points, so
            // values from the same place on the lap, or the same lap time, lie above each other.
            m_plot->addChannel(
                pane, channel(tr("%1 %2").arg(spec->caption, m_laps[k].name), spec->unit,
                              plot::SeriesColour(static_cast<int>(k)), spec->decimals,
                              Trace(m_overlay.grid,
                                    engineering::SampleAt(series, m_overlay.sessionTime[k]))));
        }
    }
    const int deltaPane = m_plot->paneCount();
    const QString& referenceName = m_laps[m_reference].name;
    for (std::size_t k = 0; k < m_laps.size(); ++k) {
        // Against itself the reference would be a flat zero, so it gets no curve: three laps give
        // two.
        if (k == m_reference) continue;
        m_plot->addChannel(deltaPane,
                           channel(tr("Time Difference %1 - %2").arg(m_laps[k].name, referenceName),
                                   tr("s"), plot::SeriesColour(static_cast<int>(k)), 3,
                                   Trace(m_overlay.grid, m_overlay.delta[k])));
    }
    m_plot->showAll();
    // Needed because showMessage() hides the plot, and clear() calls it before each new
    // comparison.
    m_plot->show();
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QStringList names;
    for (const OverlayLap& lap : m_laps) {
        const session::Lap* found = FindLap(*lap.session, lap.number);
        names << tr("%1 (%2)").arg(lap.name, FormatLapTime(found ? found->duration : std::nan("")));
    }
    // With two laps the title gives the times of both. With more, the list holds every lap with
    // its time, the reference included, whose name is then repeated after "against".
    if (m_laps.size() == 2) {
        const std::size_t other = m_reference == 0 ? 1 : 0;
        m_title->setText(tr("%1 against %2: above 0 where %3 is behind")
                             .arg(names[static_cast<qsizetype>(other)],
                                  names[static_cast<qsizetype>(m_reference)], m_laps[other].name));
    } else {
        m_title->setText(tr("%1 against %2: above 0 where a lap is behind")
                             .arg(names.join(QStringLiteral(", ")), referenceName));
    }
}

}  // namespace trackviews
