// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/loadreport.h"

#include <QStringList>

namespace config_ui {

// Joins the load issues into one text, a line for each; ReportLoadIssues shows that text as a
// warning unless it is empty, and returns it in either case.
QString LoadReportText(const config::LoadReport& report) {
    QStringList lines;
    for (const auto& issue : report) {
        lines << QString::fromStdString(config::DescribeLoadIssue(issue));
    }
    return lines.join(QLatin1Char('\n'));
}

QString ReportLoadIssues(UserDialogs& dialogs, QWidget* parent, const config::LoadReport& report,
                         const QString& title) {
    const QString text = LoadReportText(report);
    if (!text.isEmpty()) {
        dialogs.showMessage(parent, title, text, UserDialogs::Icon::Warning);
    }
    return text;
}

}  // namespace config_ui
