#include "live_ui/startmodule.h"

#include "live/port/commsetup.h"
#include "live/port/helpfile.h"
#include "live_ui/monitordisplay.h"

namespace monitor {

void StartModule(const StartOptions& options) {
    live::SetHelpFile(live::DefaultHelpFilePath());

    auto* dialog = new live::CommSetup(live::SerialPortMap::fromSystem(options.extraDevices));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &live::CommSetup::monitorRequested, dialog, [dialog] {
        auto* window = new MonitorDisplay(dialog->ports());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->Load();  // on failure it has shown the message and closed itself
    });
    dialog->Load();
    dialog->show();
}

}  // namespace monitor
