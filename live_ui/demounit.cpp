// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/demounit.h"

namespace monitor {

DemoUnit::DemoUnit(const sim::UnitSettings& settings) : m_unit(settings) {}

DemoUnit::~DemoUnit() {
    stop();
}

bool DemoUnit::start() {
    if (m_sending) return true;
    if (!m_unit.open()) return false;
    m_sending = m_unit.start();
    return m_sending;
}

void DemoUnit::stop() {
    if (!m_sending) return;
    m_unit.stop();
    m_sending = false;
}

live::SerialDevice DemoUnit::device() const {
    const QString path = QString::fromStdString(m_unit.slavePath());
    return {path, path + QString::fromLatin1(kToolTipSuffix)};
}

void DemoUnit::discardUnread() {
    m_unit.discardUnread();
}

QString DemoUnit::error() const {
    return QString::fromStdString(m_unit.error());
}

}  // namespace monitor
