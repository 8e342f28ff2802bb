// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/bestlapcomparison.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "engineering/laps.h"
#include "live/messagetypes.h"
#include "plot/plotview.h"
#include "trackviews/laptable.h"

namespace viewer {

namespace {

// Lays one lap over another against distance and plots both speeds and the running time
// difference. compare() finds the two laps, gets a distance trace for each and overlays them at
// kStep spacing, then samples each session's speed at the overlay's session times. trace() turns
// every result into a buffer that the plot draws. A comparison that fails ends in showMessage(),
// which empties and hides the plot and gives its room to the text; the next one that succeeds puts
// plot and title line back.
constexpr double kStep = 1.0;  // metres between the points of the traces

// Pairs the two lists up to the end of the shorter one. Values that are not finite are left out,
// so the buffer can hold fewer points than the overlay has.
std::shared_ptr<plot::SampleBuffer> trace(const std::vector<double>& distance,
                                          const std::vector<double>& values) {
    auto buffer = std::make_shared<plot::SampleBuffer>();
    for (std::size_t i = 0; i < distance.size() && i < values.size(); ++i) {
        if (std::isfinite(values[i])) buffer->append(distance[i], values[i]);
    }
    return buffer;
}

// The result points into the session's own laps, so the session must be kept for as long as the
// pointer is used. Null when no lap has that number.
const session::Lap* findLap(const session::Session& session, int number) {
    for (const session::Lap& lap : session.laps()) {
        if (lap.number == number) return &lap;
    }
    return nullptr;
}

}  // namespace

// Strictly shorter wins, so of equal laps the first one stays: durations 92.4, 91.8 and 91.8 give
// the second lap.
int BestLapNumber(const session::Session& session) {
    const session::Lap* best = nullptr;
    for (const session::Lap& lap : session.laps()) {
        if (best == nullptr || lap.duration < best->duration) best = &lap;
    }
    return best != nullptr ? best->number : 0;
}

BestLapComparison::BestLapComparison(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(this)), m_plot(new plot::PlotView(this)) {
    m_plot->setXAxis(tr("Distance"), tr("m"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setContentsMargins(6, 4, 6, 2);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_title);
    box->addWidget(m_plot, 1);
    showMessage(
        tr("Choose a session in the Sessions dock and add its best lap, or compare "
           "with the best lap here"));
}

QString BestLapComparison::title() const {
    return m_title->text();
}

void BestLapComparison::showMessage(const QString& text) {
    while (m_plot->paneCount() > 0) m_plot->removePane(0);
    m_plot->hide();
    m_title->setAlignment(Qt::AlignCenter);
    // With the plot hidden the title takes the full height, which centres the message in the
    // widget; compare() sets the height back to Fixed.
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_title->setText(text);
}

bool BestLapComparison::compare(std::shared_ptr<const session::Session> current, int lap,
                                std::shared_ptr<const session::Session> other, int otherLap,
                                const QString& otherName) {
    // Stored before the laps are looked up, because a and b below point into these sessions. They
    // replace the former pair even when the comparison then fails.
    m_current = std::move(current);
    m_other = std::move(other);
    const session::Lap* a = m_current ? findLap(*m_current, lap) : nullptr;
    const session::Lap* b = m_other ? findLap(*m_other, otherLap) : nullptr;
    if (a == nullptr || b == nullptr) {
        showMessage(
            tr("No complete lap to compare in the session on screen or in %1").arg(otherName));
        return false;
    }
    const engineering::DistanceTrace traceA = engineering::LapDistance(*m_current, lap);
    const engineering::DistanceTrace traceB = engineering::LapDistance(*m_other, otherLap);
    // Written as a negated test so that a NaN total is refused along with zero and negative ones.
    if (!(traceA.total() > 0.0) || !(traceB.total() > 0.0)) {
        showMessage(
            tr("No GPS speed or position in one of the laps: no distance to lay them "
               "over"));
        return false;
    }
    const engineering::LapOverlay overlay = engineering::OverlayLaps(traceA, traceB, kStep);
    while (m_plot->paneCount() > 0) m_plot->removePane(0);

    const auto& info = live::QuantityOf(live::Quantity::Speed);
    const QString caption = QString::fromStdString(std::string(info.caption));
    const QString unit = QString::fromStdString(std::string(info.unit));
    const auto channel = [](const QString& name, const QString& channelUnit, const QColor& colour,
                            int decimals, std::shared_ptr<plot::SampleBuffer> source) {
        plot::Channel c;
        c.id = name;
        c.name = name;
        c.unit = channelUnit;
        c.colour = colour;
        c.decimals = decimals;
        c.source = std::move(source);
        return c;
    };
    const session::SeriesView speedA = m_current->series(live::Quantity::Speed);
    const session::SeriesView speedB = m_other->series(live::Quantity::Speed);
    // Speeds are drawn as a pair or not at all: both go into pane 0, for a direct comparison on
    // one scale. Without them the time difference is still shown.
    if (!speedA.empty() && !speedB.empty()) {
        m_plot->addChannel(0, channel(tr("%1 Lap %2").arg(caption).arg(lap), unit,
                                      QColor(0x1f, 0x5f, 0xbf), info.decimals,
                                      trace(overlay.distance,
                                            engineering::SampleAt(speedA, overlay.sessionTimeA))));
        m_plot->addChannel(0, channel(tr("%1 %2 Lap %3").arg(caption, otherName).arg(otherLap),
                                      unit, QColor(0xd0, 0x3a, 0x2a), info.decimals,
                                      trace(overlay.distance,
                                            engineering::SampleAt(speedB, overlay.sessionTimeB))));
    }
    m_plot->addChannel(
        m_plot->paneCount(),
        channel(tr("Time Difference %1 Lap %2 - Lap %3").arg(otherName).arg(otherLap).arg(lap),
                tr("s"), QColor(0x20, 0x20, 0x20), 3, trace(overlay.distance, overlay.delta)));
    m_plot->showAll();
    m_plot->show();
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The marker %3 stands twice in the text, and the one arg(otherName) fills both places.
    m_title->setText(tr("Lap %1 (%2) against %3 lap %4 (%5): above 0 where %3 is behind")
                         .arg(lap)
                         .arg(trackviews::FormatLapTime(a->duration))
                         .arg(otherName)
                         .arg(otherLap)
                         .arg(trackviews::FormatLapTime(b->duration)));
    return true;
}

}  // namespace viewer
