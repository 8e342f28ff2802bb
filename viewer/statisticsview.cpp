// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/statisticsview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

#include "channels/channels.h"
#include "plot/series.h"
#include "session/export.h"
#include "trackviews/laptable.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

// Offers per-lap statistics of chosen channels as a table in a viewer tab and as a CSV file. The
// chosen ids are the lasting state, and the tick list is rebuilt from them whenever the document
// reports a change. Ticks, new choices and document changes mark the result stale; it is computed
// when the tab is shown or an export asks for it. Table widget and export both read that one
// stored result, so they show the same laps and channels.
session::SeriesView SeriesOfSource(const plot::SampleSource& source) {
    const plot::Samples s = source.samples();
    const std::size_t n = s.size();
    // Float values win when present; otherwise the double values are taken, even if they are empty
    // too. Times and values are cut to the same count n, so index i means the same sample in both.
    if (!s.vf.empty()) return {s.t.first(n), s.vf.first(n), {}};
    return {s.t.first(n), {}, s.v.first(n)};
}

// The whole table is first written to memory, so a failure there returns before the file at path
// is touched.
plot::ExportResult ExportLapStatisticsCsv(const engineering::LapTableData& table,
                                          const QString& path) {
    session::StringTextSink sink;
    const session::ExportResult written = engineering::WriteLapTableCsv(
        table, engineering::kLapTimeColumn | engineering::kStdDevColumn, sink);
    if (!written.ok) {
        return {false, QObject::tr("Cannot write \"%1\": %2")
                           .arg(path, QString::fromStdString(written.error))};
    }
    const std::string& text = sink.text();
    return plot::WriteWholeFile(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

// The widgets start without a parent; placing them in the layouts and the splitter below gives
// them one, and Qt then deletes them with this view.
StatisticsView::StatisticsView(ViewerWindow& window)
    : m_window(window),
      m_channels(new QListWidget),
      m_view(new QTableWidget),
      m_export(new QPushButton(tr("Export CSV..."))) {
    setObjectName(QStringLiteral("StatisticsView"));
    // Must be set before fillChannels() runs at the end, which ticks the items found in m_chosen.
    m_chosen << channels::QuantityId(live::Quantity::Speed);
    m_channels->setObjectName(QStringLiteral("StatisticsChannels"));
    m_channels->setToolTip(tr("Tick the channels whose statistics each lap shows"));
    m_view->setObjectName(QStringLiteral("StatisticsTable"));
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->setAlternatingRowColors(true);
    m_view->setWordWrap(false);

    auto* left = new QWidget;
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->addWidget(new QLabel(tr("Channels")));
    leftBox->addWidget(m_channels, 1);
    auto* right = new QWidget;
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Per lap, over time: minimum, mean, maximum and standard "
                                 "deviation (SD)")),
                   1);
    top->addWidget(m_export);
    rightBox->addLayout(top);
    rightBox->addWidget(m_view, 1);
    auto* split = new QSplitter;
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 800});
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(split);

    connect(m_channels, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_filling) return;
        const QString id = item->data(Qt::UserRole).toString();
        // Removing before appending keeps an id from being listed twice, and a channel ticked
        // again moves to the end: A, B becomes B, A after A is unticked and ticked. fillTable()
        // asks for the channels in this order.
        m_chosen.removeAll(id);
        if (item->checkState() == Qt::Checked) m_chosen << id;
        recompute();
    });
    connect(m_export, &QPushButton::clicked, this, &StatisticsView::exportDialog);
    const SessionDocument& document = window.document();
    connect(&document, &SessionDocument::channelsChanged, this, &StatisticsView::fillChannels);
    connect(&document, &SessionDocument::sessionChanged, this, &StatisticsView::fillChannels);
    window.addViewTab(this, tr("Statistics"));
    connect(&window, &ViewerWindow::shownTabChanged, this, [this] {
        if (m_stale && m_window.isShownTab(this)) fillTable();
    });
    fillChannels();
}

// Ids the document lacks are kept, not rejected: fillTable() skips them until a session has them.
void StatisticsView::setChosenChannels(const QStringList& ids) {
    m_chosen = ids;
    fillChannels();
}

QStringList StatisticsView::chosenChannels() const {
    return m_chosen;
}

void StatisticsView::fillChannels() {
    // Items join the list when constructed, so each setter below emits itemChanged. Without this
    // flag the handler would see a still unchecked item at setData() and drop its id from m_chosen
    // before the tick is decided.
    m_filling = true;
    m_channels->clear();
    for (const channels::ChannelSpec& spec : m_window.document().channels()) {
        if (spec.samples == 0 || !spec.source) continue;
        auto* item = new QListWidgetItem(spec.id, m_channels);
        item->setData(Qt::UserRole, spec.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_chosen.contains(spec.id) ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
    recompute();
}

void StatisticsView::recompute() {
    m_stale = true;
    if (m_window.isShownTab(this)) fillTable();
}

void StatisticsView::fillTable() {
    m_stale = false;
    const SessionDocument& document = m_window.document();
    // Emptied first, so that without a session no old laps remain to be shown or exported.
    m_table = {};
    if (document.hasSession()) {
        engineering::LapTableOptions options;
        for (const QString& id : m_chosen) {
            const channels::ChannelSpec* spec = document.channel(id);
            // m_chosen outlives the session it was ticked in, so an id may now be unknown or have
            // no samples.
            if (spec == nullptr || spec->samples == 0 || !spec->source) continue;
            options.stats.push_back(
                {id.toStdString(), SeriesOfSource(*spec->source), spec->decimals});
        }
        m_table = engineering::LapTable(*document.session(), options);
    }
    QStringList headers{tr("Lap"), tr("Lap Time [m:ss]")};
    for (const std::string& name : m_table.stats) {
        const QString channel = QString::fromStdString(name);
        headers << tr("%1 min").arg(channel) << tr("%1 mean").arg(channel)
                << tr("%1 max").arg(channel) << tr("%1 SD").arg(channel);
    }
    m_view->clear();
    m_view->setColumnCount(static_cast<int>(headers.size()));
    m_view->setHorizontalHeaderLabels(headers);
    m_view->setRowCount(static_cast<int>(m_table.rows.size()));
    const auto cell = [this](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_view->setItem(row, column, item);
    };
    for (int r = 0; r < static_cast<int>(m_table.rows.size()); ++r) {
        const engineering::LapRow& row = m_table.rows[static_cast<std::size_t>(r)];
        cell(r, 0, QString::number(row.number));
        cell(r, 1, trackviews::FormatLapTime(row.lapTime));
        for (std::size_t c = 0; c < row.stats.size(); ++c) {
            // Index c picks the same channel in row.stats, statDecimals and the header groups of
            // four.
            const engineering::RangeStats& s = row.stats[c];
            const int decimals = m_table.statDecimals[c];
            const double values[] = {s.min, s.mean, s.max, s.stddev};
            for (int k = 0; k < 4; ++k) {
                // Two lap columns come first, then four per channel: the SD (k = 3) of the second
                // channel (c = 1) lands in column 2 + 4 + 3 = 9. NaN is shown as a dash.
                cell(r, 2 + static_cast<int>(c) * 4 + k,
                     std::isnan(values[k]) ? QStringLiteral("-")
                                           : QString::number(values[k], 'f', decimals));
            }
        }
    }
    m_view->resizeColumnsToContents();
    m_export->setEnabled(!m_table.rows.empty());
}

bool StatisticsView::exportCsv(const QString& path, QString* error) {
    // A tab not yet shown since the last change still holds the old result, so it is filled before
    // writing.
    if (m_stale) fillTable();
    const plot::ExportResult result = ExportLapStatisticsCsv(m_table, path);
    if (error != nullptr) *error = result.error;
    if (!result.ok) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Export Statistics"), result.error,
                                    QMessageBox::Ok, &m_window);
        // open() returns without waiting for the user, so the box lives on the heap and deletes
        // itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    m_window.statusBar()->showMessage(tr("Statistics written to %1").arg(path), 5000);
    return true;
}

void StatisticsView::exportDialog() {
    const QFileInfo source(m_window.document().filePath());
    // Only the last suffix is dropped: "run.1.k2cap" suggests "run.1-statistics.csv" in the same
    // folder.
    const QString suggested = source.absoluteDir().filePath(source.completeBaseName() +
                                                            QStringLiteral("-statistics.csv"));
    QString filter;
    const QString path = QFileDialog::getSaveFileName(&m_window, tr("Export Statistics"), suggested,
                                                      tr("CSV table (*.csv)"), &filter);
    // An empty path means the dialog was cancelled. The result is ignored because exportCsv()
    // reports failures itself.
    if (!path.isEmpty()) exportCsv(plot::FileNameWithFilterSuffix(path, filter));
}

}  // namespace viewer
