// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the default-table loader noticed at start-up, shown to the user once.

#include <QString>

#include "config/defaults.h"
#include "config_ui/userdialogs.h"

namespace config_ui {

// One message box listing every issue (each names its file), then the window opens on what
// was loaded, the built-in defaults where a file was missing. Nothing is shown for an empty
// report. Returns the text shown.
QString ReportLoadIssues(UserDialogs& dialogs, QWidget* parent, const config::LoadReport& report,
                         const QString& title);

// The same text, one line per issue; empty for an empty report.
[[nodiscard]] QString LoadReportText(const config::LoadReport& report);

}  // namespace config_ui
