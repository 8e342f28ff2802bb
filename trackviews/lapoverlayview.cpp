// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackviews/lapoverlayview.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "live/messagetypes.h"
#include "trackviews/laptable.h"

namespace trackviews {

namespace {

// The finite points of a trace against distance (a lap's values end where the lap ends).
std::shared_ptr<plot::SampleBuffer> Trace(const std::vector<double>& distance,
                                          const std::vector<double>& values) {
    auto buffer = std::make_shared<plot::SampleBuffer>();
    for (std::size_t i = 0; i < distance.size() && i < values.size(); ++i)
        if (std::isfinite(values[i])) buffer->append(distance[i], values[i]);
    return buffer;
}

const session::Lap* FindLap(const session::Session& session, int number) {
    for (const auto& lap : session.laps())
        if (lap.number == number) return &lap;
    return nullptr;
}

}  // namespace

LapOverlayView::LapOverlayView(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(this)), m_plot(new plot::PlotView(this)) {
    m_plot->setXAxis(tr("Distance"), tr("m"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setContentsMargins(6, 4, 6, 2);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_title);
    box->addWidget(m_plot, 1);
    connect(m_plot, &plot::PlotView::cursorTimeChanged, this, [this](double metres) {
        if (m_settingCursor || m_overlay.distance.empty() || !std::isfinite(metres)) return;
        const double t = m_reference.timeAt(metres);
        if (std::isfinite(t)) emit cursorTimeRequested(t);
    });
    clear();
}

void LapOverlayView::setCursorTime(double seconds) {
    double metres = std::numeric_limits<double>::quiet_NaN();
    if (!m_reference.time.empty() && seconds >= m_reference.time.front() &&
        seconds <= m_reference.time.back())
        metres = m_reference.distanceAt(seconds);
    m_settingCursor = true;
    m_plot->setCursorTime(metres);
    m_settingCursor = false;
}

void LapOverlayView::setSession(std::shared_ptr<const session::Session> session) {
    m_session = std::move(session);
    clear();
}

void LapOverlayView::clear() {
    m_overlay = {};
    m_reference = {};
    while (m_plot->paneCount() > 0) m_plot->removePane(0);
    showMessage(tr("Choose two laps in the lap table (Ctrl+click) to compare them"));
}

void LapOverlayView::showMessage(const QString& text) {
    // Without two laps the panes are hidden (their own hint speaks of channels to drag).
    m_plot->hide();
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_title->setText(text);
}

QString LapOverlayView::title() const {
    return m_title->text();
}

bool LapOverlayView::compareLaps(int reference, int other) {
    clear();
    if (!m_session) return false;
    const session::Lap* lapA = FindLap(*m_session, reference);
    const session::Lap* lapB = FindLap(*m_session, other);
    if (!lapA || !lapB) {
        showMessage(tr("Lap %1 or lap %2 is not a complete lap").arg(reference).arg(other));
        return false;
    }
    const engineering::DistanceTrace a = engineering::LapDistance(*m_session, reference);
    const engineering::DistanceTrace b = engineering::LapDistance(*m_session, other);
    if (a.source == engineering::DistanceSource::None ||
        b.source == engineering::DistanceSource::None || !(a.total() > 0.0) || !(b.total() > 0.0)) {
        showMessage(tr("No GPS speed or position in lap %1 or lap %2: no distance to lay "
                       "them over")
                        .arg(reference)
                        .arg(other));
        return false;
    }
    m_overlay = engineering::OverlayLaps(a, b, kStep);
    m_reference = a;

    const session::SeriesView speed = m_session->series(live::Quantity::Speed);
    const auto& speedInfo = live::QuantityOf(live::Quantity::Speed);
    const QString speedCaption = QString::fromStdString(std::string(speedInfo.caption));
    const QString speedUnit = QString::fromStdString(std::string(speedInfo.unit));
    const auto channel = [&](const QString& name, const QString& unit, const QColor& colour,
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
    if (!speed.empty()) {
        m_plot->addChannel(0, channel(tr("%1 Lap %2").arg(speedCaption).arg(reference), speedUnit,
                                      QColor(0x1f, 0x5f, 0xbf), speedInfo.decimals,
                                      Trace(m_overlay.distance,
                                            engineering::SampleAt(speed, m_overlay.sessionTimeA))));
        m_plot->addChannel(0, channel(tr("%1 Lap %2").arg(speedCaption).arg(other), speedUnit,
                                      QColor(0xd0, 0x3a, 0x2a), speedInfo.decimals,
                                      Trace(m_overlay.distance,
                                            engineering::SampleAt(speed, m_overlay.sessionTimeB))));
    }
    m_plot->addChannel(
        m_plot->paneCount(),
        channel(tr("Time Difference Lap %1 - Lap %2").arg(other).arg(reference), tr("s"),
                QColor(0x20, 0x20, 0x20), 3, Trace(m_overlay.distance, m_overlay.delta)));
    m_plot->showAll();
    m_plot->show();
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setText(tr("Lap %1 (%2) against lap %3 (%4): above 0 where lap %3 is behind")
                         .arg(reference)
                         .arg(FormatLapTime(lapA->duration))
                         .arg(other)
                         .arg(FormatLapTime(lapB->duration)));
    return true;
}

}  // namespace trackviews
