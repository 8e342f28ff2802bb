// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/sessiondocument.h"

#include <QFileInfo>

#include <algorithm>

namespace viewer {

// Holds the open sessions and the state of the one on screen, and reports changes by signal.
// Opening, choosing or closing a session goes through show() when the shown one changes; it sets
// session, path, channels, cursors and time range before it emits anything. The cursor and range
// setters emit only on a real change, so a view may write back a value it was just told without
// starting a loop. Between calls m_current indexes m_open, or is -1 when nothing is open.
const channels::ChannelSpec* SessionDocument::channel(const QString& id) const {
    const auto it = std::find_if(m_channels.begin(), m_channels.end(),
                                 [&](const channels::ChannelSpec& c) { return c.id == id; });
    // Points into m_channels: good only until channels are added or replaced or another session is
    // shown.
    return it == m_channels.end() ? nullptr : &*it;
}

void SessionDocument::addChannels(std::vector<channels::ChannelSpec> channels) {
    for (channels::ChannelSpec& added : channels) {
        // Searches the list as it grows, so of two entries with one id in a batch the later wins,
        // in the earlier one's place.
        const auto it =
            std::find_if(m_channels.begin(), m_channels.end(),
                         [&](const channels::ChannelSpec& c) { return c.id == added.id; });
        if (it != m_channels.end()) {
            *it = std::move(added);
        } else {
            m_channels.push_back(std::move(added));
        }
    }
    emit channelsChanged();
}

void SessionDocument::setGroupChannels(const QString& group,
                                       std::vector<channels::ChannelSpec> channels) {
    // Erased without a signal; addChannels() emits once for both steps, also when `channels` is
    // empty and the group just goes.
    std::erase_if(m_channels, [&](const channels::ChannelSpec& c) { return c.group == group; });
    addChannels(std::move(channels));
}

void SessionDocument::setCursorTime(double seconds) {
    // NaN never equals itself, so clearing an already cleared cursor needs its own test to stay
    // silent.
    const bool same = (std::isnan(seconds) && std::isnan(m_cursor)) || seconds == m_cursor;
    if (same) return;
    m_cursor = seconds;
    emit cursorTimeChanged(seconds);
}

void SessionDocument::setSecondCursorTime(double seconds) {
    const bool same = (std::isnan(seconds) && std::isnan(m_second)) || seconds == m_second;
    if (same) return;
    m_second = seconds;
    emit secondCursorTimeChanged(seconds);
}

void SessionDocument::setViewRange(double t0, double t1) {
    // Written as !(t1 > t0) so that a NaN bound is refused along with an empty or reversed range.
    if (!(t1 > t0) || (t0 == m_t0 && t1 == m_t1)) return;
    m_t0 = t0;
    m_t1 = t1;
    emit viewRangeChanged(t0, t1);
}

QString SessionDocument::sessionName(int index) const {
    if (index < 0 || index >= static_cast<int>(m_open.size())) return {};
    return QFileInfo(m_open[static_cast<std::size_t>(index)].path).fileName();
}

void SessionDocument::addSession(std::shared_ptr<const session::Session> session,
                                 const QString& path) {
    if (!session) return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto it = std::find_if(m_open.begin(), m_open.end(), [&](const OpenSession& open) {
        return QFileInfo(open.path).absoluteFilePath() == absolute;
    });
    // Taken before push_back can invalidate `it`; for a new path it equals the old size, which is
    // the new entry's index.
    int index = static_cast<int>(it - m_open.begin());
    if (it != m_open.end()) {
        *it = {std::move(session), path};
    } else {
        m_open.push_back({std::move(session), path});
    }
    emit sessionsChanged();
    show(index);
}

bool SessionDocument::chooseSession(int index) {
    if (index < 0 || index >= static_cast<int>(m_open.size())) return false;
    if (index != m_current) show(index);
    return true;
}

bool SessionDocument::closeSession(int index) {
    if (index < 0 || index >= static_cast<int>(m_open.size())) return false;
    m_open.erase(m_open.begin() + index);
    // Decided before m_current moves. With session 2 shown, closing 0 makes m_current 1: the same
    // session, one place lower.
    const bool shown = index == m_current;
    if (index < m_current) --m_current;
    emit sessionsChanged();
    // Of three sessions, closing the shown 2 gives min(2, 1) = 1, the previous one; closing the
    // only one gives min(0, -1) = -1, nothing shown.
    if (shown) show(std::min(index, static_cast<int>(m_open.size()) - 1));
    return true;
}

void SessionDocument::setSession(std::shared_ptr<const session::Session> session,
                                 const QString& path) {
    if (!session) {
        m_open.clear();
        emit sessionsChanged();
        show(-1);
        return;
    }
    if (m_current < 0) {
        m_open.push_back({std::move(session), path});
        emit sessionsChanged();
        show(static_cast<int>(m_open.size()) - 1);
        return;
    }
    m_open[static_cast<std::size_t>(m_current)] = {std::move(session), path};
    emit sessionsChanged();
    show(m_current);
}

void SessionDocument::show(int index) {
    m_current = index;
    const OpenSession shown = index >= 0 ? m_open[static_cast<std::size_t>(index)] : OpenSession{};
    m_session = shown.session;
    m_path = shown.path;
    // Built afresh, so channels from addChannels() are dropped here and have to be added again for
    // each session shown.
    m_channels = channels::SessionChannels(m_session);
    m_cursor = std::numeric_limits<double>::quiet_NaN();
    m_second = std::numeric_limits<double>::quiet_NaN();
    m_t0 = 0.0;
    // Without a session or a positive duration the range is 0 to 1, which keeps the end above the
    // start.
    m_t1 = m_session && m_session->duration() > 0.0 ? m_session->duration() : 1.0;
    emit sessionChanged();
    emit cursorTimeChanged(m_cursor);
    emit secondCursorTimeChanged(m_second);
    emit viewRangeChanged(m_t0, m_t1);
}

void SessionDocument::clear() {
    setSession(nullptr, {});
}

}  // namespace viewer
