// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/readoutpanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

#include "channels/channels.h"
#include "engineering/laps.h"
#include "plot/plotview.h"
#include "session/quality.h"
#include "viewer/sessiondocument.h"
#include "viewer/statisticsview.h"

namespace viewer {

ReadoutPanel::ReadoutPanel(const SessionDocument& document, const plot::PlotView& view,
                           QWidget* parent)
    : QWidget(parent),
      m_document(document),
      m_view(view),
      m_time(new QLabel(this)),
      m_rows(new QTreeWidget(this)) {
    m_time->setObjectName(QStringLiteral("CursorTime"));
    m_time->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_time->setWordWrap(true);
    m_rows->setObjectName(QStringLiteral("CursorValues"));
    m_rows->setColumnCount(2);
    m_rows->setHeaderLabels({tr("Channel"), tr("Value")});
    m_rows->setToolTip(
        tr("Ctrl+click a plot for a second cursor, Ctrl+drag for a range; "
           "Escape takes it away"));
    m_rows->setRootIsDecorated(false);
    m_rows->setUniformRowHeights(true);
    m_rows->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_rows->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_rows->header()->setStretchLastSection(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_time);
    layout->addWidget(m_rows);
    refresh();
}

namespace {

// Whether the channel `id` is a quantity of the table whose value at `seconds` is held over a
// rejected sample.
bool HeldOverRejected(const session::Session& session, const QString& id, double seconds) {
    for (const live::QuantityInfo& info : live::Quantities()) {
        if (channels::QuantityId(info.quantity) == id) {
            return session::HeldOverRejected(session, info.quantity, seconds);
        }
    }
    return false;
}

}  // namespace

void ReadoutPanel::refresh() {
    const session::Session* session = m_document.session();
    if (session == nullptr) {
        m_time->setText(tr("No file open."));
    } else if (!m_view.hasCursor()) {
        m_time->setText(tr("Click a plot to place the cursor."));
    } else {
        const double t = m_view.cursorTime();
        const int lap = session->lapAt(t);
        // The plot's own text (m:ss past a minute), and seconds as the exports write them.
        m_time->setText(tr("Time %1 (%2 s), %3")
                            .arg(m_view.cursorTimeText())
                            .arg(t, 0, 'f', 3)
                            .arg(lap == 0 ? tr("out lap") : tr("lap %1").arg(lap)));
    }
    const bool two = session != nullptr && m_view.hasCursor() && m_view.hasSecondCursor();
    if (two) {
        const double b = m_view.secondCursorTime();
        m_time->setText(m_time->text() + QLatin1Char('\n') +
                        tr("Second cursor %1 s, range %2 s")
                            .arg(b, 0, 'f', 3)
                            .arg(std::abs(b - m_view.cursorTime()), 0, 'f', 3));
    }
    if (two) {
        m_rows->setColumnCount(kColumns);
        m_rows->setHeaderLabels({tr("Channel"), tr("Value"), tr("Second"), tr("Difference"),
                                 tr("Min"), tr("Max"), tr("Mean"), tr("SD")});
        for (int c = kValue; c < kColumns; ++c)
            m_rows->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    } else {
        m_rows->setColumnCount(2);
        m_rows->setHeaderLabels({tr("Channel"), tr("Value")});
    }
    const std::vector<plot::ReadoutRow> rows = m_view.readout();
    // The channel of each row (readout() lists them pane by pane), for a value held over a
    // rejected sample.
    std::vector<QString> ids;
    for (int p = 0; p < m_view.paneCount(); ++p) {
        for (const plot::Channel& channel : m_view.channels(p)) ids.push_back(channel.id);
    }
    // The rows kept while the channels stay (a moving cursor, playback): made anew, they would
    // be laid out after the next paint and show the values of the cursor before.
    const int count = static_cast<int>(rows.size());
    while (m_rows->topLevelItemCount() > count) delete m_rows->takeTopLevelItem(count);
    for (int i = 0; i < count; ++i) {
        const plot::ReadoutRow& row = rows[static_cast<std::size_t>(i)];
        const QString label =
            row.unit.isEmpty() ? row.name : QStringLiteral("%1 [%2]").arg(row.name, row.unit);
        QTreeWidgetItem* item = m_rows->topLevelItem(i);
        if (item == nullptr) {
            item = new QTreeWidgetItem(m_rows);
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setText(0, label);
        const bool held =
            session != nullptr && m_view.hasCursor() && row.valid &&
            static_cast<std::size_t>(i) < ids.size() &&
            HeldOverRejected(*session, ids[static_cast<std::size_t>(i)], m_view.cursorTime());
        item->setText(1, held ? tr("%1 (held over rejected)").arg(row.text) : row.text);
        item->setToolTip(1, held ? tr("Samples were rejected as implausible since this value: "
                                      "it is held from the last accepted one")
                                 : QString());
        item->setForeground(0, row.colour);
    }
    if (!two) return;
    // The same channels in the same order as readout() gives them.
    int index = 0;
    for (int p = 0; p < m_view.paneCount(); ++p) {
        for (const plot::Channel& channel : m_view.channels(p)) {
            QTreeWidgetItem* item = m_rows->topLevelItem(index++);
            if (item == nullptr || !channel.source) continue;
            const engineering::CursorPair pair = engineering::AtCursors(
                SeriesOfSource(*channel.source), m_view.cursorTime(), m_view.secondCursorTime());
            const double cells[] = {pair.b,         pair.difference, pair.range.min,
                                    pair.range.max, pair.range.mean, pair.range.stddev};
            for (int c = kSecond; c < kColumns; ++c) {
                const double v = cells[c - kSecond];
                item->setText(c, std::isnan(v) ? QStringLiteral("-")
                                               : plot::CursorValueText(v, channel.decimals));
                item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
            }
        }
    }
}

QString ReadoutPanel::timeText() const {
    return m_time->text();
}

QString ReadoutPanel::valueText(const QString& label) const {
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i) {
        if (m_rows->topLevelItem(i)->text(0) == label) return m_rows->topLevelItem(i)->text(1);
    }
    return {};
}

QString ReadoutPanel::cellText(const QString& label, int column) const {
    if (column < 0 || column >= m_rows->columnCount()) return {};
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i) {
        if (m_rows->topLevelItem(i)->text(0) == label) return m_rows->topLevelItem(i)->text(column);
    }
    return {};
}

int ReadoutPanel::rowCount() const {
    return m_rows->topLevelItemCount();
}

}  // namespace viewer
