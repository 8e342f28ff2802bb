#include "live_ui/startmodule.h"

#include "live/port/commsetup.h"
#include "live/port/helpfile.h"
#include "live_ui/monitordisplay.h"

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

live::CommSetup* StartModule(const StartOptions& options) {
    live::SetHelpFile(live::DefaultHelpFilePath());

    auto* dialog = new live::CommSetup(live::SerialPortMap::fromSystem(options.extraDevices));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &live::CommSetup::monitorRequested, dialog,
                     [dialog, beforeConnect = options.beforeConnect] {
                         if (beforeConnect) beforeConnect();
                         auto* window = new MonitorDisplay(dialog->ports());
                         window->setAttribute(Qt::WA_DeleteOnClose);
                         window->Load();  // on failure it has shown the message and closed itself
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
