// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lap table: one row per complete lap (number, lap time, difference to the best lap,
// maximum speed, then the time of each sector), the best lap in bold on green and the best time
// of each sector in bold on violet, the theoretical best under the table. Sectors are distances
// from the beacon typed above the table (three equal sectors by default). Choosing one lap asks
// the views to zoom to it; choosing two or more (up to 8) lays them over each other. With several
// sessions open, "All open sessions" shows the laps of every one in one table, a column naming
// each lap's session. Statistics of channels chosen above the table (min, mean over time and max
// per lap) follow the sectors, of any channel of the list set, derived ones (a math channel) as
// recorded ones; the table of all sessions has none, as a channel is of one session.

#include <QAbstractTableModel>
#include <QWidget>

#include <span>
#include <vector>

#include "channels/channels.h"
#include "engineering/laps.h"
#include "session/session.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace trackviews {

class LapTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Sector k (0-based) is column FirstSectorColumn + k; after the sectors, per statistics
    // channel its min, mean and max.
    enum Column { LapColumn, LapTimeColumn, DifferenceColumn, MaxSpeedColumn, FirstSectorColumn };
    // The last column names the lap's session when the table is of several; -1 otherwise.
    [[nodiscard]] int sessionColumn() const;
    // Qt::UserRole gives a cell's number: the lap number, seconds, or m/s (NaN: no speed).
    static constexpr int kValueRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void setTable(engineering::LapTableData table);
    [[nodiscard]] const engineering::LapTableData& table() const { return m_table; }
    [[nodiscard]] const std::vector<engineering::LapRow>& rows() const { return m_table.rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    engineering::LapTableData m_table;
};

// A lap time as "1:31.234" (m:ss.mmm; "58.120" below a minute).
[[nodiscard]] QString FormatLapTime(double seconds);
// A difference to the best as "+1.250"; "0.000" for the best.
[[nodiscard]] QString FormatDifference(double seconds);

// A lap of one of the sessions the table was given (setSessions()).
struct ChosenLap {
    int session = 0;
    int number = 0;
    friend bool operator==(const ChosenLap&, const ChosenLap&) = default;
};

class LapTableView : public QWidget {
    Q_OBJECT
  public:
    explicit LapTableView(QWidget* parent = nullptr);

    static constexpr int kDefaultSectors = engineering::kDefaultSectorCount;
    static constexpr int kMaxCompared = 8;

    // The session's lap table (engineering::LapTable) with the sectors set; none: empty.
    void setSession(const session::Session* session);
    // The sessions open, named by `names`, of which `current` is shown: its laps make the table,
    // or, with showAllSessions(), the laps of all of them (engineering::CombinedLapTable).
    void setSessions(std::vector<const session::Session*> sessions, std::vector<std::string> names,
                     int current);
    void showAllSessions(bool all);
    [[nodiscard]] bool allSessionsShown() const;
    [[nodiscard]] QCheckBox* allSessionsBox() const { return m_all; }
    // The channels statistics can be of (those with samples are offered), of the shown session;
    // a new shown session lets those before go.
    void setChannels(std::vector<channels::ChannelSpec> channels);
    // Statistics of these channels by id, in this order; an id without a channel is skipped.
    void setStatistics(QStringList ids);
    [[nodiscard]] const QStringList& statistics() const { return m_statistics; }
    void setTable(engineering::LapTableData table);
    // Sector boundaries in metres from the beacon; empty: kDefaultSectors equal sectors. False,
    // with the reason under the table, for boundaries that do not ascend from above 0.
    bool setSectors(std::vector<double> metres);
    // "800, 1600.5": boundaries as typed; false with the reason for anything else.
    bool setSectorsText(const QString& text);
    // The boundaries the table's sector times are for.
    [[nodiscard]] const std::vector<double>& sectors() const { return m_model->table().sectors; }
    // The theoretical best line under the table (or why there is none).
    [[nodiscard]] QString bestText() const;
    [[nodiscard]] const LapTableModel& model() const { return *m_model; }
    [[nodiscard]] QTableView* table() const { return m_table; }

    // Selects lap `number` (one row), as a click would; false when there is no such lap.
    bool chooseLap(int number);
    // Selects two laps, as a Ctrl+click on the second would.
    bool compareLaps(int first, int second);
    // Selects up to kMaxCompared laps, as Ctrl+clicks would.
    bool compareLaps(const std::vector<int>& numbers);
    // The same with laps of any sessions shown (all sessions' laps in the table).
    bool compareLaps(const std::vector<ChosenLap>& laps);

  signals:
    // One lap chosen: its number and session times (start, end = start + lap time).
    void lapChosen(int lap);
    void lapRangeChosen(double start, double end);
    // Two laps chosen: the faster one first (the reference of the time difference).
    void lapsCompared(int reference, int other);
    // Two or more laps chosen (at most kMaxCompared), fastest first.
    void lapSetCompared(const std::vector<int>& numbers);
    // Two or more laps chosen in the table of all sessions, fastest first.
    void sessionLapsCompared(const std::vector<trackviews::ChosenLap>& laps);
    // The sectors changed (the map shows them).
    void sectorsChanged();

  private:
    void onSelectionChanged();
    void recompute();
    [[nodiscard]] int rowOfLap(int number) const;
    [[nodiscard]] int rowOfLap(ChosenLap lap) const;
    [[nodiscard]] bool combined() const { return !m_model->table().sessions.empty(); }
    [[nodiscard]] const session::Session* shownSession() const;

    LapTableModel* m_model;
    QTableView* m_table;
    QLineEdit* m_sectorEdit;
    QComboBox* m_statsBox;
    QLabel* m_best;
    QCheckBox* m_all;
    std::vector<channels::ChannelSpec> m_channels;
    QStringList m_statistics;
    std::vector<const session::Session*> m_sessions;
    std::vector<std::string> m_names;
    int m_current = -1;
    std::vector<double> m_sectors;  // as set; empty: equal sectors
    QString m_sectorError;
};

}  // namespace trackviews
