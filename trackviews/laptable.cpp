// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackviews/laptable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "live/messagetypes.h"
#include "plot/ticks.h"

namespace trackviews {

// Computes a table of laps (times, sector times, channel statistics) and turns the rows chosen in
// it into signals for plots and overlays. Changes of sessions, sectors, statistics or the
// all-sessions box lead to recompute(), which has the engineering functions build a LapTableData
// and hands it to setTable(); that resets the model, refreshes the line below the table and emits
// sectorsChanged(). The model keeps that data and formats it cell by cell. A selection, by mouse
// or by chooseLap() and compareLaps(), ends in onSelectionChanged(). Sessions are held as plain
// pointers, which must stay valid until setSessions() replaces them.
QString FormatLapTime(double seconds) {
    return QString::fromStdString(plot::FormatTime(seconds, 0.001));
}

// Anything that would round to zero at three decimals is written without a sign, so that neither
// "+0.000" nor "-0.000" appears: 0.0004 gives "0.000". Otherwise a gain in time brings its own
// minus from QString::number and a loss gets a plus here: 0.25 gives "+0.250", -1.5 gives
// "-1.500".
QString FormatDifference(double seconds) {
    if (std::abs(seconds) < 0.0005) return QStringLiteral("0.000");
    return QStringLiteral("%1%2").arg(seconds > 0.0 ? QStringLiteral("+") : QString(),
                                      QString::number(seconds, 'f', 3));
}

// A full reset, because a new table may change the columns as well as the rows. It also empties
// the view's selection without a selectionChanged signal, so onSelectionChanged() does not run for
// it.
void LapTableModel::setTable(engineering::LapTableData table) {
    beginResetModel();
    m_table = std::move(table);
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children.
int LapTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_table.rows.size());
}

int LapTableModel::columnCount(const QModelIndex& parent) const {
    // n boundaries cut a lap into n + 1 sectors, while no boundaries at all means no sector
    // columns. With boundaries 800 and 1650, one statistics channel and named sessions, the
    // columns after the fixed ones are 3 sectors, 3 figures and 1 session.
    const std::size_t sectors = m_table.sectors.empty() ? 0 : m_table.sectors.size() + 1;
    const int session = m_table.sessions.empty() ? 0 : 1;
    return parent.isValid() ? 0
                            : FirstSectorColumn + static_cast<int>(sectors) +
                                  3 * static_cast<int>(m_table.stats.size()) + session;
}

namespace {

// Column `column` of a statistics channel: which channel and which figure (0 min, 1 mean,
// 2 max); false for another column.
bool StatColumn(const engineering::LapTableData& table, int column, std::size_t& channel,
                int& figure) {
    // This has to follow the same layout as columnCount(): fixed columns, sectors, then three
    // columns per channel. With two boundaries the first figure is at FirstSectorColumn + 3; four
    // columns further on, 4 / 3 = 1 and 4 % 3 = 1, the mean of the second channel.
    const int sectors = table.sectors.empty() ? 0 : static_cast<int>(table.sectors.size()) + 1;
    const int first = LapTableModel::FirstSectorColumn + sectors;
    if (column < first || column >= first + 3 * static_cast<int>(table.stats.size())) return false;
    channel = static_cast<std::size_t>((column - first) / 3);
    figure = (column - first) % 3;
    return true;
}

}  // namespace

// The session is the last logical column, wherever the header shows it. Without session names the
// result is -1, which no valid cell has, so the comparisons in data() and headerData() need no
// further check.
int LapTableModel::sessionColumn() const {
    return m_table.sessions.empty() ? -1 : columnCount() - 1;
}

QVariant LapTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const engineering::LapRow& row = m_table.rows[static_cast<std::size_t>(index.row())];
    // The session and statistics columns have to be dealt with before the sectors, because the
    // sector code below takes whatever lies at or beyond FirstSectorColumn.
    if (index.column() == sessionColumn()) {
        // A negative session number becomes a huge unsigned one here, so the single bounds check
        // below covers both ends.
        const auto s = static_cast<std::size_t>(row.session);
        if (role == Qt::DisplayRole && s < m_table.sessions.size())
            return QString::fromStdString(m_table.sessions[s]);
        // kValueRole gives the bare number behind a cell where DisplayRole gives formatted text;
        // the other columns follow the same split.
        if (role == kValueRole) return row.session;
        return {};
    }
    const auto& speed = live::QuantityOf(live::Quantity::Speed);
    std::size_t statChannel = 0;
    int figure = 0;
    if (StatColumn(m_table, index.column(), statChannel, figure)) {
        // A row may carry fewer statistics than the table has channels; a default RangeStats then
        // stands in, rather than a read past the end.
        const engineering::RangeStats stats =
            statChannel < row.stats.size() ? row.stats[statChannel] : engineering::RangeStats{};
        const double value = figure == 0 ? stats.min : figure == 1 ? stats.mean : stats.max;
        switch (role) {
            case Qt::DisplayRole:
                // NaN marks a figure the lap does not have and is shown as a dash, though
                // kValueRole still returns the NaN. A channel without an entry in statDecimals
                // gets three decimals.
                return std::isnan(value) ? QStringLiteral("-")
                                         : QString::number(value, 'f',
                                                           statChannel < m_table.statDecimals.size()
                                                               ? m_table.statDecimals[statChannel]
                                                               : 3);
            case kValueRole:
                return value;
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            case Qt::BackgroundRole:
                return row.best ? QVariant(QColor(0xd8, 0xf0, 0xd2)) : QVariant();
            default:
                return {};
        }
    }
    // Negative for the fixed columns, which skip the sector block and reach the last switch.
    const int sector = index.column() - FirstSectorColumn;
    // A row with fewer sector times than the table has columns yields NaN, shown as a dash.
    const double sectorTime = sector >= 0 && static_cast<std::size_t>(sector) < row.sectors.size()
                                  ? row.sectors[static_cast<std::size_t>(sector)]
                                  : std::nan("");
    // Lap numbers repeat between sessions, so where the best sectors name their sessions the
    // session has to match too: if lap 3 of session 1 holds the best, lap 3 of session 0 is not
    // marked. Without such an entry the lap number alone decides.
    const bool bestSector =
        sector >= 0 && static_cast<std::size_t>(sector) < m_table.best.laps.size() &&
        m_table.best.laps[static_cast<std::size_t>(sector)] == row.number &&
        (static_cast<std::size_t>(sector) >= m_table.best.sessions.size() ||
         m_table.best.sessions[static_cast<std::size_t>(sector)] == row.session);
    if (sector >= 0) {
        switch (role) {
            case Qt::DisplayRole:
                return std::isnan(sectorTime) ? QStringLiteral("-")
                                              : QString::number(sectorTime, 'f', 3);
            case kValueRole:
                return sectorTime;
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            case Qt::FontRole:
                if (bestSector) {
                    QFont font;
                    font.setBold(true);
                    return font;
                }
                return {};
            case Qt::BackgroundRole:
                // The best sector's colour goes before the fastest lap's, so a best sector within
                // the fastest lap can still be told from the rest of its row.
                if (bestSector) return QColor(0xe4, 0xd8, 0xf4);
                return row.best ? QVariant(QColor(0xd8, 0xf0, 0xd2)) : QVariant();
            case Qt::ToolTipRole:
                if (bestSector) return tr("The best time of sector %1").arg(sector + 1);
                return {};
            default:
                return {};
        }
    }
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
    // The newline keeps this header at two lines like the others.
    if (section == sessionColumn()) return tr("Session\n");
    std::size_t statChannel = 0;
    int figure = 0;
    if (StatColumn(m_table, section, statChannel, figure)) {
        const QString name = QString::fromStdString(m_table.stats[statChannel]);
        return figure == 0   ? tr("%1\nmin").arg(name)
               : figure == 1 ? tr("%1\nmean").arg(name)
                             : tr("%1\nmax").arg(name);
    }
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
            // Statistics and session columns have returned above, so what remains from
            // FirstSectorColumn on is a sector.
            if (section >= FirstSectorColumn && section < columnCount()) {
                const auto k = static_cast<std::size_t>(section - FirstSectorColumn);
                const auto& b = m_table.sectors;
                // Sector k runs from boundary k - 1 to boundary k, with the start and end of the
                // lap filling in at the edges. Boundaries 800 and 1650 give "0-800", "800-1650"
                // and "1650-end".
                const QString from = k == 0 ? QStringLiteral("0") : QString::number(b[k - 1]);
                const QString to = k < b.size() ? QString::number(b[k]) : tr("end");
                return tr("S%1 [s]\n%2-%3 m").arg(k + 1).arg(from, to);
            }
            return {};
    }
}

LapTableView::LapTableView(QWidget* parent)
    : QWidget(parent),
      m_model(new LapTableModel(this)),
      m_table(new QTableView(this)),
      m_sectorEdit(new QLineEdit(this)),
      m_statsBox(new QComboBox(this)),
      m_best(new QLabel(this)),
      m_all(new QCheckBox(tr("All open sessions"), this)) {
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setToolTip(
        tr("Choose a lap to zoom to it; Ctrl+click more laps (up to %1) to lay them over each "
           "other")
            .arg(kMaxCompared));
    m_sectorEdit->setObjectName(QStringLiteral("SectorBoundaries"));
    m_sectorEdit->setPlaceholderText(tr("%1 equal sectors").arg(kDefaultSectors));
    m_sectorEdit->setToolTip(
        tr("Sector boundaries in metres from the beacon, e.g. 800, 1650; empty: %1 equal sectors")
            .arg(kDefaultSectors));
    // editingFinished comes on Return and on loss of focus, not on each key, so a half-typed list
    // is not parsed.
    connect(m_sectorEdit, &QLineEdit::editingFinished, this,
            [this] { setSectorsText(m_sectorEdit->text()); });
    m_best->setObjectName(QStringLiteral("TheoreticalBest"));
    m_best->setTextFormat(Qt::PlainText);
    m_best->setWordWrap(true);
    m_best->setContentsMargins(4, 2, 4, 2);
    auto* sectorRow = new QHBoxLayout;
    sectorRow->setContentsMargins(4, 2, 4, 2);
    sectorRow->addWidget(new QLabel(tr("Sectors [m]:"), this));
    sectorRow->addWidget(m_sectorEdit, 1);
    m_all->setObjectName(QStringLiteral("AllSessions"));
    m_all->setToolTip(tr("The laps of every open session in one table"));
    m_all->hide();  // until a second session is open
    // toggled also fires when showAllSessions() changes the box, so that method needs no
    // recompute() of its own.
    connect(m_all, &QCheckBox::toggled, this, [this] { recompute(); });
    sectorRow->addWidget(m_all);
    m_statsBox->setObjectName(QStringLiteral("LapStatistics"));
    m_statsBox->setToolTip(tr("Minimum, mean over time and maximum of a channel in each lap"));
    m_statsBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_statsBox->setMinimumContentsLength(10);
    // Puts the two fixed entries into the box. The handler below relies on their places: 0 is the
    // heading, 1 removes the statistics, and channels start at 2.
    setChannels({});
    // activated comes from the user only, so setting the index back to the heading does not call
    // this again. The box works as a menu: each choice adds a channel to those already shown, and
    // one that is shown already is ignored.
    connect(m_statsBox, &QComboBox::activated, this, [this](int index) {
        const QString id = m_statsBox->itemData(index).toString();
        m_statsBox->setCurrentIndex(0);
        if (index == 1) {
            setStatistics({});
        } else if (index > 1 && !m_statistics.contains(id)) {
            setStatistics(m_statistics + QStringList{id});
        }
    });
    sectorRow->addWidget(m_statsBox);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addLayout(sectorRow);
    box->addWidget(m_table, 1);
    box->addWidget(m_best);
    // The selection model is created by setModel(), so this connection has to come after it.
    // Giving the table another model would leave the connection on the old selection model.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LapTableView::onSelectionChanged);
}

void LapTableView::setSession(const session::Session* session) {
    if (session == nullptr) {
        setSessions({}, {}, -1);
    } else {
        setSessions({session}, {}, 0);
    }
}

// The position of a session in this list is the number by which rows, ChosenLap and the signals
// refer to it. A `current` outside the list becomes -1, which empties the table.
void LapTableView::setSessions(std::vector<const session::Session*> sessions,
                               std::vector<std::string> names, int current) {
    // Has to be read before the list is replaced, as shownSession() looks up m_current in
    // m_sessions.
    const session::Session* before = shownSession();
    m_sessions = std::move(sessions);
    m_names = std::move(names);
    // Gives each session a name, empty where none was passed, so that recompute() can index both
    // lists alike.
    m_names.resize(m_sessions.size());
    m_current = current >= 0 && current < static_cast<int>(m_sessions.size()) ? current : -1;
    // Without this, recompute() would take statistics from the former session's sources. The
    // chosen ids stay in m_statistics, so their columns return when setChannels() brings channels
    // with the same ids.
    if (shownSession() != before) m_channels.clear();  // of the session before
    m_all->setVisible(m_sessions.size() > 1);
    recompute();
}

const session::Session* LapTableView::shownSession() const {
    return m_current < 0 ? nullptr : m_sessions[static_cast<std::size_t>(m_current)];
}

// Channels without samples are kept in m_channels but not offered in the box. The table depends on
// the channels only through the statistics, so without chosen ones it is not computed again.
void LapTableView::setChannels(std::vector<channels::ChannelSpec> channels) {
    m_channels = std::move(channels);
    {
        const QSignalBlocker block(m_statsBox);
        m_statsBox->clear();
        m_statsBox->addItem(tr("Statistics..."));
        m_statsBox->addItem(tr("No statistics"));
        for (const channels::ChannelSpec& spec : m_channels)
            if (spec.samples > 0) m_statsBox->addItem(spec.id, spec.id);
    }
    if (!m_statistics.isEmpty()) recompute();
}

// Ids that the shown session lacks are accepted and remembered; recompute() passes over them.
void LapTableView::setStatistics(QStringList ids) {
    m_statistics = std::move(ids);
    recompute();
}

void LapTableView::showAllSessions(bool all) {
    m_all->setChecked(all);
}

// The box can still be checked while it is hidden for a single session, so the number of sessions
// counts as well.
bool LapTableView::allSessionsShown() const {
    return m_all->isChecked() && m_sessions.size() > 1;
}

// Builds the table in one of two ways: from the shown session alone, with statistics, or from all
// the sessions, without them. Each way ends in setTable(), also when there is no session, so that
// the model is emptied and listeners are told.
void LapTableView::recompute() {
    if (m_current < 0) {
        setTable({});
        return;
    }
    engineering::LapTableOptions options;
    options.sectors = m_sectors;
    options.equalSectors = kDefaultSectors;
    if (!allSessionsShown()) {
        // Statistics of the shown session's channels (the channels are of one session).
        for (const QString& id : m_statistics) {
            const auto spec =
                std::find_if(m_channels.begin(), m_channels.end(),
                             [&](const channels::ChannelSpec& c) { return c.id == id; });
            // A chosen channel that this session does not have, or that has no source, simply gets
            // no columns.
            if (spec == m_channels.end() || !spec->source) continue;
            const plot::Samples samples = spec->source->samples();
            // At least three decimals: a channel with 1 is shown with 3, one with 5 keeps its 5.
            options.stats.push_back({id.toStdString(),
                                     {samples.t, samples.vf, samples.v},
                                     std::max(3, spec->decimals)});
        }
        setTable(engineering::LapTable(*m_sessions[static_cast<std::size_t>(m_current)], options));
        return;
    }
    // The shown session first: its laps set the equal sectors that every session is timed by.
    std::vector<const session::Session*> order{m_sessions[static_cast<std::size_t>(m_current)]};
    std::vector<std::string> names{m_names[static_cast<std::size_t>(m_current)]};
    // Maps a place in `order` back to the place in setSessions(). With three sessions and
    // m_current 2, `order` holds sessions 2, 0, 1 and so does `index`; a row the calculation puts
    // in session 1 belongs to index[1] = 0.
    std::vector<int> index{m_current};
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        if (static_cast<int>(i) == m_current) continue;
        order.push_back(m_sessions[i]);
        names.push_back(m_names[i]);
        index.push_back(static_cast<int>(i));
    }
    engineering::LapTableData table = engineering::CombinedLapTable(order, names, options);
    // Rows and best sectors name the sessions by their place in setSessions().
    for (engineering::LapRow& row : table.rows)
        row.session = index[static_cast<std::size_t>(row.session)];
    for (int& session : table.best.sessions) session = index[static_cast<std::size_t>(session)];
    // The names go back to the order of setSessions() too, since the rows' session numbers, now
    // mapped, are looked up in this list.
    table.sessions = m_names;
    setTable(std::move(table));
}

void LapTableView::setTable(engineering::LapTableData table) {
    m_model->setTable(std::move(table));
    // The session beside the lap number, where a narrow dock shows it (the model keeps it last).
    QHeaderView& header = *m_table->horizontalHeader();
    // Moves only where the column is shown. Its logical index stays the last one, so the model's
    // column arithmetic is not affected.
    if (const int column = m_model->sessionColumn(); column >= 0 && header.visualIndex(column) != 1)
        header.moveSection(header.visualIndex(column), 1);
    // Has to follow the model's update, because bestText() reads the table back from the model.
    m_best->setText(bestText());
    // Sent for each new table, whatever caused it, and not just when boundaries change.
    emit sectorsChanged();
}

// Rejected boundaries leave the former sectors and table in place. The error is remembered, and
// bestText() puts it before anything else until a valid list is set.
bool LapTableView::setSectors(std::vector<double> metres) {
    const std::string error = engineering::CheckSectorBoundaries(metres);
    if (!error.empty()) {
        m_sectorError = QString::fromStdString(error);
        m_best->setText(m_sectorError);
        return false;
    }
    m_sectorError.clear();
    m_sectors = std::move(metres);
    recompute();
    return true;
}

bool LapTableView::setSectorsText(const QString& text) {
    std::vector<double> metres;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const double d = part.trimmed().toDouble(&ok);
        if (!ok) {
            m_sectorError = tr("not a distance in metres: \"%1\"").arg(part.trimmed());
            m_best->setText(m_sectorError);
            return false;
        }
        metres.push_back(d);
    }
    // Rewriting the same text would move the user's text cursor, so the field is set only when the
    // call came with another text.
    if (m_sectorEdit->text() != text) m_sectorEdit->setText(text);
    return setSectors(std::move(metres));
}

// The first that applies is shown: an input error, the reason why there are no sectors, nothing
// for an empty table, then the best time with the lap each sector is taken from.
QString LapTableView::bestText() const {
    if (!m_sectorError.isEmpty()) return m_sectorError;
    const engineering::LapTableData& table = m_model->table();
    if (!table.sectorsUnavailable.empty()) return QString::fromStdString(table.sectorsUnavailable);
    const engineering::TheoreticalBest& best = table.best;
    if (table.rows.empty() || best.sectorTimes.empty()) return {};
    QStringList from;
    for (std::size_t k = 0; k < best.laps.size(); ++k) {
        // No lap has a time for this sector. It is still listed, so that the message for an
        // invalid best shows which sector is lacking.
        if (best.laps[k] <= 0) {
            from << tr("S%1 none").arg(k + 1);
        } else if (!table.sessions.empty() && k < best.sessions.size()) {
            const auto s = static_cast<std::size_t>(best.sessions[k]);
            from << tr("S%1 %2: lap %3")
                        .arg(k + 1)
                        .arg(QString::fromStdString(s < table.sessions.size() ? table.sessions[s]
                                                                              : std::string()))
                        .arg(best.laps[k]);
        } else {
            from << tr("S%1 lap %2").arg(k + 1).arg(best.laps[k]);
        }
    }
    if (!best.valid)
        return tr("No theoretical best: a sector has no time (%1)").arg(from.join(", "));
    return tr("Theoretical best %1 (%2)")
        .arg(FormatLapTime(best.time), from.join(QStringLiteral(", ")));
}

// A bare lap number means a lap of the shown session: m_current in a combined table, 0 in the
// table of one session.
int LapTableView::rowOfLap(int number) const {
    return rowOfLap(ChosenLap{combined() ? m_current : 0, number});
}

int LapTableView::rowOfLap(ChosenLap lap) const {
    const auto& rows = m_model->rows();
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const engineering::LapRow& r) {
        return r.number == lap.number && r.session == lap.session;
    });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Selecting in the model, and not just marking the row, makes this act like a click:
// onSelectionChanged() sends the signals. An unknown lap returns false and leaves the selection
// alone.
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
    // Both laps must be in the table and differ, checked before the selection is touched.
    if (a < 0 || b < 0 || a == b) return false;
    auto* selection = m_table->selectionModel();
    // Replaces the selection with one row, which onSelectionChanged() may handle as a single
    // chosen lap before the next call adds the second.
    selection->select(m_model->index(a, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(m_model->index(b, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool LapTableView::compareLaps(const std::vector<int>& numbers) {
    std::vector<ChosenLap> laps;
    for (const int number : numbers) laps.push_back({combined() ? m_current : 0, number});
    return compareLaps(laps);
}

// The rows are collected first and selected in one call, so that onSelectionChanged() sees the
// whole set at once and not a growing one. If a lap is missing, the result is false and the former
// selection remains.
bool LapTableView::compareLaps(const std::vector<ChosenLap>& laps) {
    if (laps.size() < 2 || laps.size() > static_cast<std::size_t>(kMaxCompared)) return false;
    auto* selection = m_table->selectionModel();
    QItemSelection chosen;
    for (const ChosenLap& lap : laps) {
        const int row = rowOfLap(lap);
        if (row < 0) return false;
        chosen.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    }
    selection->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

// Turns the selected rows into signals: one lap gives its number and time range, two or more a
// comparison with the fastest lap first. In a combined table comparisons go out as
// sessionLapsCompared(), since a number alone would not identify a lap there. An empty selection
// sends nothing.
void LapTableView::onSelectionChanged() {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    const auto& laps = m_model->rows();
    // Returns before any signal is sent; the hint stays until the selection or the table changes.
    if (rows.size() > kMaxCompared) {
        m_best->setText(tr("At most %1 laps are laid over each other: the overlay shows the "
                           "first %1 chosen")
                            .arg(kMaxCompared));
        return;
    }
    // Also clears a hint left by a selection that was too large.
    m_best->setText(bestText());
    if (combined() && rows.size() >= 2) {
        std::vector<const engineering::LapRow*> chosen;
        for (const QModelIndex& index : rows)
            chosen.push_back(&laps[static_cast<std::size_t>(index.row())]);
        // selectedRows() need not follow lap times, so the laps are sorted here. Equal times keep
        // the order they came in.
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const auto* a, const auto* b) { return a->lapTime < b->lapTime; });
        std::vector<ChosenLap> compared;
        for (const auto* row : chosen) compared.push_back({row->session, row->number});
        emit sessionLapsCompared(compared);
        return;
    }
    if (rows.size() > 2) {
        std::vector<const engineering::LapRow*> chosen;
        for (const QModelIndex& index : rows)
            chosen.push_back(&laps[static_cast<std::size_t>(index.row())]);
        // Equal times are ordered by lap number, so the result does not depend on the order of
        // clicking: lap 4 at 83.2, lap 2 at 83.2 and lap 7 at 82.9 give 7, 2, 4.
        std::stable_sort(chosen.begin(), chosen.end(), [](const auto* a, const auto* b) {
            return a->lapTime < b->lapTime || (a->lapTime == b->lapTime && a->number < b->number);
        });
        std::vector<int> numbers;
        for (const auto* row : chosen) numbers.push_back(row->number);
        emit lapSetCompared(numbers);
        return;
    }
    if (rows.size() == 1) {
        const auto& lap = laps[static_cast<std::size_t>(rows[0].row())];
        // A lap of another session is not on the plots' time axis.
        if (combined() && lap.session != m_current) return;
        emit lapChosen(lap.number);
        // The range is in the session's time: a lap starting at 120.0 that took 83.5 gives 120.0
        // to 203.5.
        emit lapRangeChosen(lap.start, lap.start + lap.lapTime);
    } else if (rows.size() == 2) {
        const engineering::LapRow* a = &laps[static_cast<std::size_t>(rows[0].row())];
        const engineering::LapRow* b = &laps[static_cast<std::size_t>(rows[1].row())];
        // The same order as for larger sets: the faster lap first, then the lower number.
        if (b->lapTime < a->lapTime || (b->lapTime == a->lapTime && b->number < a->number))
            std::swap(a, b);
        // A pair is sent both ways, as two laps and as a set, so a listener to both signals hears
        // of it twice.
        emit lapsCompared(a->number, b->number);
        emit lapSetCompared({a->number, b->number});
    }
}

}  // namespace trackviews
