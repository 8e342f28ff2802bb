// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/startmodule.h"

#include "live/port/commsetup.h"
#include "live/port/helpfile.h"
#include "live_ui/displaywindow.h"
#include "live_ui/liveplotwindow.h"
#include "live_ui/monitordisplay.h"
#include "live_ui/sessioncontrols.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace monitor {

namespace {

// Port number of the device at `path`, 0 when it has none (not in the map, or past port 16).
int portNumberOf(const live::SerialPortMap& ports, const QString& path) {
    for (int n = 1; n <= std::min(ports.size(), live::SerialPortMap::kMaxPortNumber); ++n) {
        if (ports.device(n)->path == path) return n;
    }
    return 0;
}

}  // namespace

MonitorDisplay* MakeMonitorWindow(const live::SerialPortMap& ports,
                                  std::shared_ptr<const engineering::ChannelSet> engineering,
                                  const QString& configPath) {
    auto* window = new MonitorDisplay(ports);
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* controls = new SessionControls(window);
    controls->setConfigPath(configPath);
    // Ctrl+P, the status line's button and the context menu open the live plot.
    controls->addButton(AttachLivePlot(window, engineering));
    // Ctrl+D, the status line's button and the context menu open the display unit's pages.
    controls->addButton(AttachDisplayWindow(window, configPath, std::move(engineering)));
    return window;
}

bool RecordInto(MonitorDisplay* window, const QString& path, QString* error) {
    auto* controls = window->findChild<SessionControls*>(QString(), Qt::FindDirectChildrenOnly);
    if (controls == nullptr) return false;
    const bool started = controls->startRecording(path);
    if (!started && error != nullptr) *error = controls->recorder().error();
    return started;
}

live::CommSetup* StartModule(const StartOptions& options) {
    live::SetHelpFile(live::DefaultHelpFilePath());

    const live::SerialPortMap ports = live::SerialPortMap::fromSystem(options.extraDevices);
    // The monitor window is made first but shown only by "Connect": it owns the port dialog, so
    // that the dialog is a dialog of the program (no task-bar entry of its own), not a second
    // application window.
    auto* window = MakeMonitorWindow(ports, options.engineering, options.configPath);
    window->winId();  // a native window for the dialog to stand over, still hidden
    auto* dialog = new live::CommSetup(ports, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(
        dialog, &live::CommSetup::monitorRequested, window,
        [window, beforeConnect = options.beforeConnect, recordPath = options.recordPath] {
            if (beforeConnect) beforeConnect();
            // On failure it has shown the message and closed itself.
            if (window->Load() && !recordPath.isEmpty()) {
                RecordInto(window, recordPath);
            }
        });
    // "Cancel" or the close box: no window of the program remains, so the program ends.
    QObject::connect(dialog, &QDialog::rejected, window, [window] {
        window->close();
        QCoreApplication::quit();
    });
    dialog->Load();
    bool chosen = true;
    if (!options.preferredDevice.isEmpty()) {
        chosen = dialog->selectPort(portNumberOf(dialog->ports(), options.preferredDevice));
    }
    dialog->show();
    if (options.connectAtOnce && chosen && dialog->selectedPort() > 0) {
        // Once the dialog is up, as if the user had pressed the button.
        QTimer::singleShot(0, dialog, [dialog] {
            if (auto* connect = dialog->findChild<QPushButton*>(QStringLiteral("OpenPort"))) {
                connect->click();
            }
        });
    }
    return dialog;
}

}  // namespace monitor
