// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialog as the save and import commands set it up.

#include "config_ui/userdialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "config_ui/frmmainconfig.h"

namespace {

using namespace config_ui;

// The visible names of the dialog's folder once the model has read it.
QStringList ShownFiles(QFileDialog& dialog, const QString& folder) {
    // The model reads a folder in the background, so rows can be missing at first. Callers
    // therefore poll this function with qWaitFor instead of calling it once.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) {
        // An empty list makes the caller's wait run out and fail, rather than crash on a null
        // model.
        return {};
    }
    const QModelIndex root = model->index(folder);
    QStringList names;
    for (int row = 0; row < model->rowCount(root); ++row) {
        names << model->index(row, 0, root).data().toString();
    }
    // Makes the result independent of the view's order. The sort is case-sensitive, so "Dash"
    // comes before "a.dat", as the expected lists have it.
    names.sort();
    return names;
}

TEST(UserDialogsTest, ShowAllFilesShowsFilesWithoutAnExtensionToo) {
    QTemporaryDir dir;
    // "Dash" has no dot, so a literal reading of the pattern *.* would leave it out.
    for (const char* name : {"Dash", "a.dat", "notes.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog;
    // Only Qt's own dialog has the child widgets and the file model that findChild looks for; a
    // native dialog would give null pointers.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    PrepareFileDialog(dialog, frmMainConfig::importDialogSettings());
    dialog.setDirectory(dir.path());
    EXPECT_EQ(dialog.windowTitle(), "Import a dashboard configuration file");
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{"Dashboard config files (*.dat )", "Show All Files (*.*)"}));
    dialog.show();
    const QStringList datOnly{"a.dat"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownFiles(dialog, dir.path()) == datOnly; }))
        << ShownFiles(dialog, dir.path()).join(u',').toStdString();

    // The user picks the second choice of the file type list.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    types->setFocus();
    // Down on the closed list moves from the first file type to the second and applies it, as a
    // user's choice would.
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(types->currentText(), "Show All Files (*.*)");
    const QStringList every{"Dash", "a.dat", "notes.txt"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownFiles(dialog, dir.path()) == every; }))
        << ShownFiles(dialog, dir.path()).join(u',').toStdString();
    dialog.reject();
}

TEST(UserDialogsTest, ShowAllFilesKeepsTheProposedNameOfTheSaveDialog) {
    QTemporaryDir dir;
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    PrepareFileDialog(dialog, frmMainConfig::saveDialogSettings());
    dialog.setDirectory(dir.path());
    dialog.show();
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(name->text(), "Dash.dat");
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(types->currentText(), "Show All Files (*.*)");
    EXPECT_EQ(name->text(), "Dash.dat");  // not "Dash.*"
    // Going back to the first filter must leave the name alone too.
    QTest::keyClick(types, Qt::Key_Up);
    EXPECT_EQ(name->text(), "Dash.dat");
    dialog.reject();
}

TEST(UserDialogsTest, SaveAddsDatToANameWithoutExtensionWhileTheDatFilterIsChosen) {
    QTemporaryDir dir;
    struct Case {
        const char* typed;
        bool showAll;  // "Show All Files (*.*)" chosen
        const char* saved;
    };
    // The suffix is added only when the name has none and the .dat filter is active: "Mine"
    // becomes "Mine.dat", but "Mine.cfg" keeps its own ending, and "Show All Files" takes "Mine"
    // as typed.
    const Case cases[] = {
        {"Mine", false, "Mine.dat"},
        {"Mine.cfg", false, "Mine.cfg"},
        {"Mine", true, "Mine"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        UserDialogs::FileDialogSettings settings = frmMainConfig::saveDialogSettings();
        // Here the folder goes through the settings, so this also checks that PrepareFileDialog
        // applies it. The dialog only returns a name and writes nothing, so the folder stays empty
        // for all three cases and no question about overwriting can stop the Return key.
        settings.folder = dir.path();
        PrepareFileDialog(dialog, settings);
        EXPECT_EQ(QDir(dialog.directory()).absolutePath(), QDir(dir.path()).absolutePath());
        dialog.show();
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(types, nullptr);
        if (k.showAll) {
            // The list needs the focus before the key, and the file type must be chosen before
            // Return, because the suffix depends on it at that moment.
            types->setFocus();
            QTest::keyClick(types, Qt::Key_Down);
        }
        name->setFocus();
        // Without this the typed text would be added to the proposed "Dash.dat" instead of
        // replacing it.
        name->selectAll();
        QTest::keyClicks(name, QString::fromLatin1(k.typed));
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(dialog.selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(dialog.selectedFiles().front()).fileName(), k.saved);
    }
}

}  // namespace
