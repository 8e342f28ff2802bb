// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every view of the viewer reads: the open files and their sessions (one of them shown),
// the channels the shown one offers, the cursor time (and a second cursor's, for a range) and
// the time range shown. Views change the cursors and the range here and follow the signals;
// none keeps a copy of its own.

#include <QObject>
#include <QString>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "channels/channels.h"
#include "session/session.h"

namespace viewer {

// A file opened and its session.
struct OpenSession {
    std::shared_ptr<const session::Session> session;
    QString path;
};

class SessionDocument : public QObject {
    Q_OBJECT
  public:
    explicit SessionDocument(QObject* parent = nullptr) : QObject(parent) {}

    // The sessions open, in the order opened; one of them is shown (currentSession()).
    [[nodiscard]] const std::vector<OpenSession>& sessions() const { return m_open; }
    [[nodiscard]] int currentSession() const { return m_current; }  // -1: none open
    // The file name of an open session, as laps of it are named ("run2.k2cap: lap 3").
    [[nodiscard]] QString sessionName(int index) const;
    // Opens a session beside the others and shows it; a file already open (the same path) is
    // replaced in its place by the new read.
    void addSession(std::shared_ptr<const session::Session> session, const QString& path);
    // Shows an open session; false when there is no such one.
    bool chooseSession(int index);
    // Closes an open session; closing the one shown shows the next (else the previous) one, or
    // nothing when it was the last. False when there is no such one.
    bool closeSession(int index);

    // The shown session; nullptr: no file is loaded.
    [[nodiscard]] const session::Session* session() const { return m_session.get(); }
    [[nodiscard]] const std::shared_ptr<const session::Session>& sharedSession() const {
        return m_session;
    }
    [[nodiscard]] bool hasSession() const { return m_session != nullptr; }
    [[nodiscard]] const QString& filePath() const { return m_path; }

    // The channels of the table of message types, then any added with addChannels().
    [[nodiscard]] const std::vector<channels::ChannelSpec>& channels() const { return m_channels; }
    [[nodiscard]] const channels::ChannelSpec* channel(const QString& id) const;
    // More channels over the same session (derived ones); ids already present are replaced.
    void addChannels(std::vector<channels::ChannelSpec> channels);
    // The channels of `group` become `channels` (a group's channels all replaced at once).
    void setGroupChannels(const QString& group, std::vector<channels::ChannelSpec> channels);

    // Seconds of session time; NaN: no cursor.
    [[nodiscard]] double cursorTime() const { return m_cursor; }
    [[nodiscard]] bool hasCursor() const { return !std::isnan(m_cursor); }
    void setCursorTime(double seconds);

    // A second cursor, the other end of a range from the cursor; NaN: none.
    [[nodiscard]] double secondCursorTime() const { return m_second; }
    [[nodiscard]] bool hasSecondCursor() const { return !std::isnan(m_second); }
    void setSecondCursorTime(double seconds);

    // The time range the plots show; 0 to the session's duration after a file is loaded.
    [[nodiscard]] double viewStart() const { return m_t0; }
    [[nodiscard]] double viewEnd() const { return m_t1; }
    void setViewRange(double t0, double t1);

    // The shown session replaced by `session` (opened when none is): channels made over it, no
    // cursor, the whole session shown. nullptr closes every session.
    void setSession(std::shared_ptr<const session::Session> session, const QString& path);
    void clear();  // closes every session

  signals:
    void sessionChanged();  // also channelsChanged, without a separate signal
    void channelsChanged();
    void cursorTimeChanged(double seconds);
    void secondCursorTimeChanged(double seconds);
    void sessionsChanged();  // a session opened or closed (sessionChanged follows when shown)
    void viewRangeChanged(double t0, double t1);

  private:
    void show(int index);

    std::vector<OpenSession> m_open;
    int m_current = -1;
    std::shared_ptr<const session::Session> m_session;
    QString m_path;
    std::vector<channels::ChannelSpec> m_channels;
    double m_cursor = std::numeric_limits<double>::quiet_NaN();
    double m_second = std::numeric_limits<double>::quiet_NaN();
    double m_t0 = 0.0;
    double m_t1 = 1.0;
};

}  // namespace viewer
