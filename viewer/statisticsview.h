// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Statistics" tab: per complete lap of the session shown, the minimum, mean, maximum and
// standard deviation (over time, engineering::LapTable) of each channel ticked in its list, as
// a table that Export CSV... writes.

#include <QStringList>
#include <QWidget>

#include "engineering/laps.h"
#include "plot/export.h"

class QListWidget;
class QPushButton;
class QTableWidget;

namespace plot {
class SampleSource;
}

namespace viewer {

class ViewerWindow;

// A plot source's samples as the session's series type (float or double values).
[[nodiscard]] session::SeriesView SeriesOfSource(const plot::SampleSource& source);

// The statistics table as CSV: "Lap", "Lap Time [s]", then "<channel> min", "<channel> mean",
// "<channel> max", "<channel> sd" per channel; written by fileio's rule.
[[nodiscard]] plot::ExportResult ExportLapStatisticsCsv(const engineering::LapTableData& table,
                                                        const QString& path);

class StatisticsView : public QWidget {
    Q_OBJECT
  public:
    explicit StatisticsView(ViewerWindow& window);

    // The channels (ids) whose statistics the table shows, in the list's order.
    void setChosenChannels(const QStringList& ids);
    [[nodiscard]] QStringList chosenChannels() const;
    // The table as last filled: while the tab is not on top it waits (see recompute()).
    [[nodiscard]] const engineering::LapTableData& table() const { return m_table; }
    [[nodiscard]] QTableWidget* tableWidget() const { return m_view; }
    [[nodiscard]] QListWidget* channelList() const { return m_channels; }
    bool exportCsv(const QString& path, QString* error = nullptr);

  private:
    void fillChannels();
    // Marks the table out of date, and fills it again at once if its tab is on top; else when
    // the tab comes on top or before an export (over a long session it takes a while).
    void recompute();
    void fillTable();
    void exportDialog();

    ViewerWindow& m_window;
    QListWidget* m_channels;
    QTableWidget* m_view;
    QPushButton* m_export;
    QStringList m_chosen;  // ids; the speed until the user chooses
    engineering::LapTableData m_table;
    bool m_filling = false;
    bool m_stale = true;
};

}  // namespace viewer
