// SPDX-License-Identifier: GPL-3.0-or-later
// Missing default files at start-up: one message naming them, then the built-in defaults.

#include "config_ui/loadreport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "config_ui/frmmainconfig.h"
#include "config_ui/tests/windowdriver.h"
#include "dashpreview/dotmatrixlabel.h"

namespace {

using namespace config_ui;
using namespace dashpreview;

// Follows absent default files through the whole start-up: LoadDefaultTables looks in an empty
// folder, returns a report and still leaves usable tables, ReportLoadIssues turns that report into
// a message which ScriptedDialogs records, and frmMainConfig then opens on the same tables. The
// tables must be loaded before the window is built.
TEST(LoadReportTest, MissingDefaultFilesAreReportedOnceAndTheWindowOpensOnTheBuiltInCopies) {
    QTemporaryDir empty;
    config::ConfigTables tables;
    const config::LoadReport report = config::LoadDefaultTables(
        tables, config::ToolVariant::Dashboard, QFile::encodeName(empty.path()).toStdString());
    // One issue for each of the two files, yet they must share a single message below.
    ASSERT_EQ(report.size(), 2U);

    ScriptedDialogs dialogs;
    ReportLoadIssues(dialogs, nullptr, report,
                     frmMainConfig::caption(config::ToolVariant::Dashboard));
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_EQ(dialogs.messages[0].title, "ORVEL Configuration Tool");
    EXPECT_TRUE(dialogs.messages[0].text.contains("DefaultVariables.csv"));
    EXPECT_TRUE(dialogs.messages[0].text.contains("DefaultOrvelDisplays.csv"));

    frmMainConfig window(tables, config::ToolVariant::Dashboard, dialogs);
    EXPECT_GE(window.controls().ChannelNumberCmbo->count(), 1);
    EXPECT_EQ(window.controls().DisplayNumberCombo->currentText(), "Display #1");
    EXPECT_EQ(window.controls().DisplayLbl[0]->text().size(), 20);

    // Nothing is shown when every file was read.
    ReportLoadIssues(dialogs, nullptr, {}, QStringLiteral("x"));
    // Still the message from the first report: an empty report adds none.
    EXPECT_EQ(dialogs.messages.size(), 1U);
}

}  // namespace
