// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/qualitystrip.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "plot/plotview.h"

namespace plot {
namespace {

// Paints bad-data marks at the same x positions as the plot's time axis and explains them on
// hover. Nothing is cached: painting and hovering both ask the provider for marks over the plot's
// current view and place them through xOf(), so the tooltip matches what is drawn. A change of
// view or provider only schedules a repaint, which then fetches fresh marks.
constexpr double kBinPixels = 3.0;

// 62.15 s gives 1 whole minute and a rest of 2.15, zero-padded to six characters: "1:02.150".
QString Seconds(double t) {
    const double minutes = std::floor(t / 60.0);
    return QStringLiteral("%1:%2")
        .arg(static_cast<int>(minutes))
        .arg(t - minutes * 60.0, 6, 'f', 3, QLatin1Char('0'));
}

}  // namespace

QualityStrip::QualityStrip(PlotView& plot, QWidget* parent) : QWidget(parent), m_plot(plot) {
    setObjectName(QStringLiteral("DataQualityStrip"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(
        tr("Data quality: red where samples were rejected as implausible, orange where "
           "bytes were skipped"));
    connect(&m_plot, &PlotView::viewRangeChanged, this, qOverload<>(&QWidget::update));
}

void QualityStrip::setProvider(Provider provider) {
    m_provider = std::move(provider);
    update();
}

QSize QualityStrip::sizeHint() const {
    // The vertical policy is Fixed, so a layout keeps to this height: half the font's, but at
    // least 6.
    return {100, std::max(6, fontMetrics().height() / 2)};
}

double QualityStrip::xOf(double time) const {
    // The two widgets may start at different x, so both origins are taken in window coordinates: a
    // plot at 40 and a strip at 10 give an offset of 30.
    const int offset = m_plot.mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
    return m_plot.xOf(time) + offset;
}

int QualityStrip::bins() const {
    const double width = m_plot.xOf(m_plot.viewEnd()) - m_plot.xOf(m_plot.viewStart());
    // A view 600 pixels wide asks for 200 bins; one narrower than a bin still asks for 1.
    return std::max(1, static_cast<int>(width / kBinPixels));
}

std::vector<StripMark> QualityStrip::marks() const {
    if (!m_provider) return {};
    return m_provider(m_plot.viewStart(), m_plot.viewEnd(), bins());
}

QString QualityStrip::textAt(int x) const {
    for (const StripMark& m : marks()) {
        const double x0 = xOf(m.start);
        // The same least width as painted, plus a pixel of slack on each side; where marks touch,
        // the first one returned wins.
        const double x1 = std::max(xOf(m.end), x0 + 2.0);
        if (x < x0 - 1.0 || x > x1 + 1.0) continue;
        QStringList parts;
        // Singular and plural spelt out: without a translation loaded, %n leaves "(s)" as is.
        if (m.skippedBytes > 0) {
            parts << (m.skippedBytes == 1 ? tr("1 byte skipped")
                                          : tr("%1 bytes skipped").arg(m.skippedBytes));
        }
        if (m.rejectedSamples > 0) {
            parts << (m.rejectedSamples == 1 ? tr("1 sample rejected")
                                             : tr("%1 samples rejected").arg(m.rejectedSamples));
        }
        parts << tr("%1 to %2").arg(Seconds(m.start), Seconds(m.end));
        return parts.join(QStringLiteral(", "));
    }
    return {};
}

void QualityStrip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const double x0 = xOf(m_plot.viewStart());
    const double x1 = xOf(m_plot.viewEnd());
    painter.fillRect(QRectF(x0, 0.0, x1 - x0, height()), palette().alternateBase());
    const double half = height() / 2.0;
    for (const StripMark& m : marks()) {
        const double a = xOf(m.start);
        const double w = std::max(xOf(m.end) - a, 2.0);
        // Rejections fill the upper half and skips the lower, so a bin with both shows both.
        if (m.rejectedSamples > 0) painter.fillRect(QRectF(a, 0.0, w, half), QColor(214, 39, 40));
        if (m.skippedBytes > 0) {
            painter.fillRect(QRectF(a, half, w, height() - half), QColor(255, 127, 14));
        }
    }
}

bool QualityStrip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = textAt(help->pos().x());
        // An empty text would hide the tooltip, so the strip's general one stands in between
        // marks.
        QToolTip::showText(help->globalPos(), text.isEmpty() ? toolTip() : text, this);
        return true;
    }
    return QWidget::event(event);
}

}  // namespace plot
