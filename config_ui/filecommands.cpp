// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/filecommands.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <optional>

#include "config/checks.h"
#include "config/configfile.h"
#include "config_ui/tabletext.h"
#include "fileio/fileio.h"

namespace config_ui {

namespace {

// Files are read and written by the programs' one rule (fileio): a save replaces the file only
// once the whole image is written, so a failed save leaves the old file; a link is followed; a
// file larger than the largest configuration (255 channels and 255 pages) is refused unread.
QString pathText(const QString& path) {
    // For texts shown to the user; file access goes through toPath.
    return QDir::toNativeSeparators(path);
}

std::filesystem::path toPath(const QString& path) {
    // Going through UTF-16 keeps every character of the name, whatever the system's narrow
    // encoding is.
    return std::filesystem::path(path.toStdU16String());
}

// The system's reason, or what else went wrong.
QString reasonText(fileio::FileError error, const std::error_code& reason) {
    switch (error) {
        case fileio::FileError::IsDirectory:
            return QStringLiteral("It is a folder.");
        case fileio::FileError::TooLarge:
            return QStringLiteral("It is larger than any configuration file (%1 bytes).")
                .arg(config::kMaxConfigFileSize);
        default:
            return QString::fromStdString(reason.message());
    }
}

}  // namespace

// Only references are kept, so the tables and the dialogs must outlive this object.
FileCommands::FileCommands(config::ConfigTables& tables, UserDialogs& dialogs)
    : m_tables(tables), m_dialogs(dialogs) {}

// The folder is left unset here, because chooseFile fills it in for both dialogs.
UserDialogs::FileDialogSettings FileCommands::saveDialogSettings() {
    UserDialogs::FileDialogSettings settings;
    settings.kind = UserDialogs::FileDialogSettings::Kind::Save;
    settings.title = QStringLiteral("Save a dashboard configuration file");
    settings.proposedName = QStringLiteral("Dash.dat");
    settings.filter = {{QStringLiteral("Dashboard config files (*.dat )"), QStringLiteral("*.dat")},
                       {QStringLiteral("Show All Files (*.*)"), QStringLiteral("*.*")}};
    settings.mustExist = false;
    return settings;
}

UserDialogs::FileDialogSettings FileCommands::importDialogSettings() {
    // Starts from the save settings so that both dialogs share the same filters; whatever differs
    // is overwritten below.
    UserDialogs::FileDialogSettings settings = saveDialogSettings();
    settings.kind = UserDialogs::FileDialogSettings::Kind::Open;
    settings.title = QStringLiteral("Import a dashboard configuration file");
    settings.proposedName.clear();
    settings.mustExist = true;
    return settings;
}

// The settings come by value, so the folder can be set without touching the caller's copy. Save
// and import share the remembered folder: after a file is picked in /data/a, the next dialog of
// either kind is given /data/a. A cancelled dialog returns an empty path and leaves the folder as
// it was.
QString FileCommands::chooseFile(QWidget* parent, UserDialogs::FileDialogSettings settings) {
    settings.folder = m_lastFolder;
    const QString path = m_dialogs.chooseFile(parent, settings);
    if (!path.isEmpty()) {
        m_lastFolder = QFileInfo(path).absolutePath();
    }
    return path;
}

// Writes what is in the tables, not what is in the boxes, so the caller must store the current
// channel and page first. A successful save shows no message.
void FileCommands::save(QWidget* parent) {
    const QString path = chooseFile(parent, saveDialogSettings());
    if (path.isEmpty()) {
        return;  // cancelled
    }
    // The checks work on the live tables and must run before the image is built, so that the file
    // holds checked values. Their changes stay in the tables even if the write then fails.
    config::CheckAllChannels(m_tables);
    config::Bytes image;
    config::BuildConfigFile(m_tables, image);
    const fileio::WriteResult write = fileio::WriteFileSafely(toPath(path), image);
    if (!write.ok()) {
        m_dialogs.showMessage(parent, QStringLiteral("Save Configuration"),
                              QStringLiteral("The configuration could not be saved to\n%1\n\n%2")
                                  .arg(pathText(path), reasonText(write.error, write.reason)),
                              UserDialogs::Icon::Warning);
    }
}

// Returns true only when the tables have taken the file's contents. The controls are not touched
// here, so the caller has to reload them after true; cancelling, a failed read and corrupt data
// all give false.
bool FileCommands::import(QWidget* parent) {
    const QString path = chooseFile(parent, importDialogSettings());
    if (path.isEmpty()) {
        return false;  // cancelled
    }
    const fileio::ReadResult read =
        fileio::ReadFileBounded(toPath(path), config::kMaxConfigFileSize);
    if (!read.ok()) {
        m_dialogs.showMessage(parent, QStringLiteral("Import Configuration File"),
                              QStringLiteral("The configuration file could not be read:\n%1\n\n%2")
                                  .arg(pathText(path), reasonText(read.error, read.reason)),
                              UserDialogs::Icon::Warning);
        return false;
    }
    const std::optional<config::ConfigFileContents> contents = config::ReadConfigFile(read.bytes());
    // The fit compares the file with the tables as they were before the import, so it has to be
    // taken before ExtractConfigFile changes them.
    if (contents) m_lastImport = config::CheckImportFit(m_tables, *contents);
    if (config::ExtractConfigFile(m_tables, read.bytes()) == config::ExtractResult::Corrupt) {
        // Nothing was applied: the tables and the controls stay as they were.
        m_dialogs.showMessage(parent, ToQ(config::kCorruptDataTitle), ToQ(config::kCorruptDataText),
                              UserDialogs::Icon::Information);
        return false;
    }
    // Imported values pass the same checks as edited ones before any control shows them.
    config::CheckAllChannels(m_tables);
    // Set only on success, so importNote names the last file that was really imported.
    m_lastPath = path;
    return true;
}

// Meant to be called after import() has returned true. The result is empty when there is nothing
// to report; otherwise it is the file's path, a blank line and the description for this variant.
QString FileCommands::importNote(config::ToolVariant variant) const {
    const std::string text = config::DescribeImportFit(m_lastImport, variant);
    if (text.empty()) return {};
    return pathText(m_lastPath) + QStringLiteral("\n\n") + ToQ(text);
}

}  // namespace config_ui
