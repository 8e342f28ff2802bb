// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/displaywindow.h"

#include <QAction>
#include <QPointer>
#include <QVBoxLayout>

#include "live_ui/monitordisplay.h"
#include "monitor/channelvalues.h"
#include "unitdisplay/displaypanel.h"

namespace monitor {

DisplayWindow::DisplayWindow(const QString& configPath,
                             std::shared_ptr<const engineering::ChannelSet> channels,
                             QWidget* parent)
    : QWidget(parent), m_channels(std::move(channels)) {
    setObjectName(QStringLiteral("DisplayWindow"));
    setWindowTitle(tr("Ketra2 Display"));
    m_panel = new unitdisplay::DisplayPanel(
        tr("No display configuration: start the monitor with --config FILE.dat (or a channel "
           "CSV) to see the unit's pages with the live values."),
        tr("as the values arrive"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    if (!configPath.isEmpty() && m_panel->loadConfiguration(configPath) && m_channels) {
        m_panel->showValues(m_channels->channels, nullptr);
    }
}

void DisplayWindow::showState(const MonitorState& state) {
    if (!m_channels || !m_panel->hasConfiguration()) return;
    const std::vector<double> values = ShownChannelValues(state, m_channels->channels);
    m_panel->showValues(m_channels->channels, &values);
}

QAction* AttachDisplayWindow(MonitorDisplay* display, const QString& configPath,
                             std::shared_ptr<const engineering::ChannelSet> channels) {
    auto* action = new QAction(QObject::tr("Display"), display);
    action->setObjectName(QStringLiteral("DisplayAction"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    action->setShortcutContext(Qt::WindowShortcut);
    // A window of its own, closed with the monitor, made when first asked for; closing it only
    // hides it.
    auto window = std::make_shared<QPointer<DisplayWindow>>();
    QObject::connect(action, &QAction::triggered, display,
                     [display, window, configPath, channels = std::move(channels)] {
                         if (window->isNull()) {
                             *window = new DisplayWindow(configPath, channels, display);
                             (*window)->setWindowFlag(Qt::Window);
                             DisplayWindow* shown = *window;
                             QObject::connect(display, &MonitorDisplay::valuesChanged, shown,
                                              [shown, display] {
                                                  if (shown->isVisible()) {
                                                      shown->showState(display->model().state());
                                                  }
                                              });
                         }
                         (*window)->showState(display->model().state());
                         (*window)->show();
                         (*window)->raise();
                         (*window)->activateWindow();
                     });
    display->addAction(action);
    if (display->contextMenuPolicy() == Qt::DefaultContextMenu) {
        display->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    return action;
}

}  // namespace monitor
