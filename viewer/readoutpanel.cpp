// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/readoutpanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "plot/plotview.h"
#include "viewer/sessiondocument.h"

namespace viewer {

// Shows the plot view's cursor as a line with time and lap, above one row for each entry of the
// view's readout(). refresh() pulls all of it from the document and the view, which are held by
// reference and must still exist whenever it runs. Nothing here connects to a signal, so new
// values appear only after another call. The text getters and rowCount() read the widgets, and so
// tell what the last refresh() showed.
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
    m_rows->setRootIsDecorated(false);
    m_rows->setUniformRowHeights(true);
    m_rows->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_rows->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A tree view stretches its last column by default, which would keep the value column from
    // fitting its contents.
    m_rows->header()->setStretchLastSection(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_time);
    layout->addWidget(m_rows);
    refresh();
}

void ReadoutPanel::refresh() {
    const session::Session* session = m_document.session();
    if (session == nullptr) {
        m_time->setText(tr("No file open."));
    } else if (!m_view.hasCursor()) {
        m_time->setText(tr("Click a plot to place the cursor."));
    } else {
        const double t = m_view.cursorTime();
        // Lap 0 stands for the out lap in the text below.
        const int lap = session->lapAt(t);
        // The plot's own text (m:ss past a minute), and seconds as the exports write them.
        m_time->setText(tr("Time %1 (%2 s), %3")
                            .arg(m_view.cursorTimeText())
                            .arg(t, 0, 'f', 3)
                            .arg(lap == 0 ? tr("out lap") : tr("lap %1").arg(lap)));
    }
    const std::vector<plot::ReadoutRow> rows = m_view.readout();
    // The rows kept while the channels stay (a moving cursor, playback): made anew, they would
    // be laid out after the next paint and show the values of the cursor before.
    const int count = static_cast<int>(rows.size());
    while (m_rows->topLevelItemCount() > count) delete m_rows->takeTopLevelItem(count);
    // Row i reuses item i, and an item is added where there is none: going from 2 items to 4 rows
    // makes items 2 and 3.
    for (int i = 0; i < count; ++i) {
        const plot::ReadoutRow& row = rows[static_cast<std::size_t>(i)];
        const QString label =
            row.unit.isEmpty() ? row.name : QStringLiteral("%1 [%2]").arg(row.name, row.unit);
        QTreeWidgetItem* item = m_rows->topLevelItem(i);
        if (item == nullptr) {
            item = new QTreeWidgetItem(m_rows);
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        // Set on reused items too, as the row may now belong to another channel; the alignment is
        // the same for every row and is set once.
        item->setText(0, label);
        item->setText(1, row.text);
        item->setForeground(0, row.colour);
    }
}

QString ReadoutPanel::timeText() const {
    return m_time->text();
}

// The label must match the first column exactly, with the unit in brackets where the row has one.
// The first of several equal labels wins; no match gives an empty string, just as a row without
// text does.
QString ReadoutPanel::valueText(const QString& label) const {
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i) {
        if (m_rows->topLevelItem(i)->text(0) == label) return m_rows->topLevelItem(i)->text(1);
    }
    return {};
}

int ReadoutPanel::rowCount() const {
    return m_rows->topLevelItemCount();
}

}  // namespace viewer
