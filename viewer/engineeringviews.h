// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display unit's channels in the viewer's window: a configuration file (*.dat) or a channel
// CSV read with File > Open Display Configuration, every channel it describes added to the
// document in the group "Display unit channels" (its values through the record's polynomial,
// its alarms as bands on the plot), re-evaluated for each session opened, and an "Alarms" dock
// listing the crossings of the alarms; a row clicked moves the cursor to its time.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "engineering/channels.h"
#include "session/export.h"

class QAction;
class QDockWidget;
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
    [[nodiscard]] QTableWidget* alarmTable() const { return m_table; }
    [[nodiscard]] QDockWidget* alarmDock() const { return m_dock; }
    [[nodiscard]] QAction* openAction() const { return m_open; }

  signals:
    void configurationLoaded(const QString& path);
    void configurationFailed(const QString& message);

  private:
    void evaluate();
    void fillAlarms();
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
};

// The document's channels of an evaluated set: group EngineeringGroup(), named by the records'
// labels, read out with their decimals, their alarms as bands.
[[nodiscard]] std::vector<channels::ChannelSpec> EngineeringChannels(
    const std::shared_ptr<const engineering::EvaluatedSet>& set);

// The wide table's columns of the evaluated channels; with `shownIds` non-null only the
// channels whose ids (labels) it holds.
[[nodiscard]] std::vector<session::ExtraColumn> EngineeringColumns(
    const engineering::EvaluatedSet& set, const QStringList* shownIds = nullptr);

}  // namespace viewer
