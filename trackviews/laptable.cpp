// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackviews/laptable.h"

#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "live/messagetypes.h"
#include "plot/ticks.h"

namespace trackviews {

QString FormatLapTime(double seconds) {
    return QString::fromStdString(plot::FormatTime(seconds, 0.001));
}

QString FormatDifference(double seconds) {
    if (std::abs(seconds) < 0.0005) return QStringLiteral("0.000");
    return QStringLiteral("%1%2").arg(seconds > 0.0 ? QStringLiteral("+") : QString(),
                                      QString::number(seconds, 'f', 3));
}

void LapTableModel::setRows(std::vector<engineering::LapRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int LapTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LapTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LapTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const engineering::LapRow& row = m_rows[static_cast<std::size_t>(index.row())];
    const auto& speed = live::QuantityOf(live::Quantity::Speed);
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case LapColumn:
                    return row.number;
                case LapTimeColumn:
                    return FormatLapTime(row.lapTime);
                case DifferenceColumn:
                    return FormatDifference(row.toBest);
                case MaxSpeedColumn:
                    return std::isnan(row.maxSpeed)
                               ? QStringLiteral("-")
                               : QString::number(row.maxSpeed, 'f', speed.decimals);
                default:
                    return {};
            }
        case kValueRole:
            switch (index.column()) {
                case LapColumn:
                    return row.number;
                case LapTimeColumn:
                    return row.lapTime;
                case DifferenceColumn:
                    return row.toBest;
                case MaxSpeedColumn:
                    return row.maxSpeed;
                default:
                    return {};
            }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        case Qt::FontRole:
            if (row.best) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::BackgroundRole:
            if (row.best) return QColor(0xd8, 0xf0, 0xd2);
            return {};
        case Qt::ToolTipRole:
            if (row.best) return tr("The fastest lap");
            return {};
        default:
            return {};
    }
}

QVariant LapTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        // Two lines each, so that the table fits a narrow dock.
        case LapColumn:
            return tr("Lap\n");
        case LapTimeColumn:
            return tr("Lap Time\n[m:ss]");
        case DifferenceColumn:
            return tr("To Best\n[s]");
        case MaxSpeedColumn: {
            const auto& speed = live::QuantityOf(live::Quantity::Speed);
            return tr("Max %1\n[%2]")
                .arg(QString::fromStdString(std::string(speed.caption)),
                     QString::fromStdString(std::string(speed.unit)));
        }
        default:
            return {};
    }
}

LapTableView::LapTableView(QWidget* parent)
    : QWidget(parent), m_model(new LapTableModel(this)), m_table(new QTableView(this)) {
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setToolTip(tr("Choose a lap to zoom to it; Ctrl+click a second lap to compare them"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_table);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LapTableView::onSelectionChanged);
}

void LapTableView::setLaps(std::span<const session::Lap> laps) {
    m_model->setRows(engineering::LapTable(laps));
}

int LapTableView::rowOfLap(int number) const {
    const auto& rows = m_model->rows();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const engineering::LapRow& r) { return r.number == number; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

bool LapTableView::chooseLap(int number) {
    const int row = rowOfLap(number);
    if (row < 0) return false;
    m_table->selectionModel()->select(
        m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

bool LapTableView::compareLaps(int first, int second) {
    const int a = rowOfLap(first);
    const int b = rowOfLap(second);
    if (a < 0 || b < 0 || a == b) return false;
    auto* selection = m_table->selectionModel();
    selection->select(m_model->index(a, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(m_model->index(b, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

void LapTableView::onSelectionChanged() {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    const auto& laps = m_model->rows();
    if (rows.size() == 1) {
        const auto& lap = laps[static_cast<std::size_t>(rows[0].row())];
        emit lapChosen(lap.number);
        emit lapRangeChosen(lap.start, lap.start + lap.lapTime);
    } else if (rows.size() == 2) {
        const engineering::LapRow* a = &laps[static_cast<std::size_t>(rows[0].row())];
        const engineering::LapRow* b = &laps[static_cast<std::size_t>(rows[1].row())];
        if (b->lapTime < a->lapTime || (b->lapTime == a->lapTime && b->number < a->number))
            std::swap(a, b);
        emit lapsCompared(a->number, b->number);
    }
}

}  // namespace trackviews
