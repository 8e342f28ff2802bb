// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/sessiondocument.h"

#include <algorithm>

namespace viewer {

const channels::ChannelSpec* SessionDocument::channel(const QString& id) const {
    const auto it = std::find_if(m_channels.begin(), m_channels.end(),
                                 [&](const channels::ChannelSpec& c) { return c.id == id; });
    return it == m_channels.end() ? nullptr : &*it;
}

void SessionDocument::addChannels(std::vector<channels::ChannelSpec> channels) {
    for (channels::ChannelSpec& added : channels) {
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
    std::erase_if(m_channels, [&](const channels::ChannelSpec& c) { return c.group == group; });
    addChannels(std::move(channels));
}

void SessionDocument::setCursorTime(double seconds) {
    const bool same = (std::isnan(seconds) && std::isnan(m_cursor)) || seconds == m_cursor;
    if (same) return;
    m_cursor = seconds;
    emit cursorTimeChanged(seconds);
}

void SessionDocument::setViewRange(double t0, double t1) {
    if (!(t1 > t0) || (t0 == m_t0 && t1 == m_t1)) return;
    m_t0 = t0;
    m_t1 = t1;
    emit viewRangeChanged(t0, t1);
}

void SessionDocument::setSession(std::shared_ptr<const session::Session> session,
                                 const QString& path) {
    m_session = std::move(session);
    m_path = path;
    m_channels = channels::SessionChannels(m_session);
    m_cursor = std::numeric_limits<double>::quiet_NaN();
    m_t0 = 0.0;
    m_t1 = m_session && m_session->duration() > 0.0 ? m_session->duration() : 1.0;
    emit sessionChanged();
    emit cursorTimeChanged(m_cursor);
    emit viewRangeChanged(m_t0, m_t1);
}

void SessionDocument::clear() {
    setSession(nullptr, {});
}

}  // namespace viewer
