// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every view of the viewer reads: the loaded file and its session, the channels it offers,
// one cursor time and the time range shown. Views change the cursor and the range here and
// follow the signals; none keeps a copy of its own.

#include <QObject>
#include <QString>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "channels/channels.h"
#include "session/session.h"

namespace viewer {

class SessionDocument : public QObject {
    Q_OBJECT
  public:
    explicit SessionDocument(QObject* parent = nullptr) : QObject(parent) {}

    // nullptr: no file is loaded.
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

    // The time range the plots show; 0 to the session's duration after a file is loaded.
    [[nodiscard]] double viewStart() const { return m_t0; }
    [[nodiscard]] double viewEnd() const { return m_t1; }
    void setViewRange(double t0, double t1);

    // A new file: channels made over it, no cursor, the whole session shown.
    void setSession(std::shared_ptr<const session::Session> session, const QString& path);
    void clear();

  signals:
    void sessionChanged();  // also channelsChanged, without a separate signal
    void channelsChanged();
    void cursorTimeChanged(double seconds);
    void viewRangeChanged(double t0, double t1);

  private:
    std::shared_ptr<const session::Session> m_session;
    QString m_path;
    std::vector<channels::ChannelSpec> m_channels;
    double m_cursor = std::numeric_limits<double>::quiet_NaN();
    double m_t0 = 0.0;
    double m_t1 = 1.0;
};

}  // namespace viewer
