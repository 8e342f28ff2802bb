// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display unit's channels in the viewer's window: a configuration file (*.dat) or a channel
// CSV read with File > Open Display Configuration, every channel it describes added to the
// document in the group "Display unit channels" (its values through the record's polynomial,
// its alarms as bands on the plot), re-evaluated for each session opened, and an "Alarms" dock
// counting the crossings of the alarms per channel and lap; a row clicked moves the cursor to the
// lap's first crossing. Above the list a channel's alarm limits and decimal places are tuned (the
// counts, bands, readout and Display view follow at once) and saved into a configuration file;
// the math channels are listed too once limits are given to them there (kept while the viewer
// runs: a configuration file has no record of them).

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engineering/alarmtuning.h"
#include "engineering/channels.h"
#include "session/export.h"

class QAction;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace channels {
struct ChannelSpec;
}

namespace viewer {

class ViewerWindow;

// The group of the channel list that holds the display unit's channels.
[[nodiscard]] QString EngineeringGroup();

class EngineeringViews : public QObject {
    Q_OBJECT
  public:
    explicit EngineeringViews(ViewerWindow& window);

    // Reads the file; a damaged or unreadable one changes nothing and is told in a message box
    // naming the file and the reason (returned in `error` too).
    bool openConfiguration(const QString& path, QString* error = nullptr);
    [[nodiscard]] bool hasConfiguration() const { return m_loaded; }
    [[nodiscard]] const QString& configurationPath() const { return m_path; }
    // The channels of the configuration read (for another session's); nullptr without one.
    [[nodiscard]] const engineering::ChannelSet* channelSet() const {
        return m_loaded ? &m_set : nullptr;
    }

    // The channels evaluated over the document's session; nullptr without a configuration or
    // a session. Shared so that an export running off the GUI thread keeps it alive.
    [[nodiscard]] const std::shared_ptr<const engineering::EvaluatedSet>& evaluated() const {
        return m_evaluated;
    }
    // The evaluated channels with the alarm limits and places tuned so far (what the views show).
    [[nodiscard]] const std::vector<engineering::Channel>& tunedChannels() const { return m_tuned; }
    // Tunes the alarms of a display unit channel or a math channel by its id ("Oil Pres [Bar]");
    // `decimals` applies to display unit channels only. Equal limits set no alarm. False for an
    // unknown id.
    bool tuneAlarm(const QString& id, double high, double low, int decimals);
    // The changes made to the configuration's channels, by channel number.
    [[nodiscard]] std::vector<engineering::AlarmEdit> alarmEdits() const;
    // Writes the configuration with the tuned channels to `path` (a .dat; may be the file that
    // was opened); the viewer goes on with the written file. False with `error` (also shown).
    bool saveConfiguration(const QString& path, QString* error = nullptr);

    [[nodiscard]] QTableWidget* alarmTable() const { return m_table; }
    [[nodiscard]] QComboBox* tuneChannelList() const { return m_tuneChannel; }
    [[nodiscard]] QAction* saveAction() const { return m_save; }
    [[nodiscard]] QDockWidget* alarmDock() const { return m_dock; }
    [[nodiscard]] QAction* openAction() const { return m_open; }

  signals:
    void configurationLoaded(const QString& path);
    void configurationFailed(const QString& message);

  private:
    void evaluate();
    void fillAlarms();
    // The tuning list: the display unit's channels, then the math channels.
    void fillTuneList();
    // The tuning row shows the channel chosen in its list.
    void showTuning();
    void applyTuning();
    void retune();  // the document's channels, the plots' bands, the counts
    void saveDialog();
    // Widens the dock area, while the table shows, until every column fits its content (never
    // narrows it).
    void fitColumns();
    void openDialog();

    ViewerWindow& m_window;
    QTableWidget* m_table;
    QDockWidget* m_dock = nullptr;
    QAction* m_open = nullptr;
    bool m_loaded = false;
    QString m_path;
    engineering::ChannelSet m_set;
    std::shared_ptr<const engineering::EvaluatedSet> m_evaluated;
    std::vector<engineering::Channel> m_tuned;
    std::map<int, engineering::AlarmEdit> m_edits;                  // by channel number
    std::map<std::string, std::pair<double, double>> m_mathLimits;  // label: high, low
    QComboBox* m_tuneChannel = nullptr;
    QDoubleSpinBox* m_high = nullptr;
    QDoubleSpinBox* m_low = nullptr;
    QSpinBox* m_places = nullptr;
    QPushButton* m_saveButton = nullptr;
    QAction* m_save = nullptr;
    bool m_showingTuning = false;  // the row being filled: no tuning applied
};

// The document's channels of an evaluated set: group EngineeringGroup(), named by the records'
// labels, read out with their decimals, their alarms as bands.
// With `tuned` (one per channel of the set), their alarms and places in place of the set's.
[[nodiscard]] std::vector<channels::ChannelSpec> EngineeringChannels(
    const std::shared_ptr<const engineering::EvaluatedSet>& set,
    const std::vector<engineering::Channel>* tuned = nullptr);

// The wide table's columns of the evaluated channels; with `shownIds` non-null only the
// channels whose ids (labels) it holds.
[[nodiscard]] std::vector<session::ExtraColumn> EngineeringColumns(
    const engineering::EvaluatedSet& set, const QStringList* shownIds = nullptr);

}  // namespace viewer
