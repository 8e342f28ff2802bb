// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lap table: one row per complete lap (number, lap time, difference to the best lap,
// maximum speed), the best lap in bold on green. Choosing one lap asks the views to zoom to it;
// choosing two lays them over each other.

#include <QAbstractTableModel>
#include <QWidget>

#include <span>
#include <vector>

#include "engineering/laps.h"
#include "session/session.h"

class QTableView;

namespace trackviews {

class LapTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { LapColumn, LapTimeColumn, DifferenceColumn, MaxSpeedColumn, ColumnCount };
    // Qt::UserRole gives a cell's number: the lap number, seconds, or m/s (NaN: no speed).
    static constexpr int kValueRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<engineering::LapRow> rows);
    [[nodiscard]] const std::vector<engineering::LapRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    std::vector<engineering::LapRow> m_rows;
};

// A lap time as "1:31.234" (m:ss.mmm; "58.120" below a minute).
[[nodiscard]] QString FormatLapTime(double seconds);
// A difference to the best as "+1.250"; "0.000" for the best.
[[nodiscard]] QString FormatDifference(double seconds);

class LapTableView : public QWidget {
    Q_OBJECT
  public:
    explicit LapTableView(QWidget* parent = nullptr);

    void setLaps(std::span<const session::Lap> laps);
    [[nodiscard]] const LapTableModel& model() const { return *m_model; }
    [[nodiscard]] QTableView* table() const { return m_table; }

    // Selects lap `number` (one row), as a click would; false when there is no such lap.
    bool chooseLap(int number);
    // Selects two laps, as a Ctrl+click on the second would.
    bool compareLaps(int first, int second);

  signals:
    // One lap chosen: its number and session times (start, end = start + lap time).
    void lapChosen(int lap);
    void lapRangeChosen(double start, double end);
    // Two laps chosen: the faster one first (the reference of the time difference).
    void lapsCompared(int reference, int other);

  private:
    void onSelectionChanged();
    [[nodiscard]] int rowOfLap(int number) const;

    LapTableModel* m_model;
    QTableView* m_table;
};

}  // namespace trackviews
