#include "filecommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "config/checks.h"
#include "config/configfile.h"
#include "qtsupport/bytes.h"
#include "tabletext.h"

namespace {

// Nothing after the largest possible configuration (255 channels and 255 pages) is ever
// read, so a huge file picked by mistake is not loaded whole.
constexpr qint64 kLargestFile =
    2 + static_cast<qint64>(config::kMaxTableRecords *
                            (config::kChannelRecordSize + config::kDisplayRecordSize));

// The one place a configuration file is written. Written beside the target and renamed over
// it, so a failed save leaves the old file.
struct WriteResult {
    bool written = false;
    QString error;  // the reason when not written
};

WriteResult WriteFileBytes(const QString& path, const config::Bytes& image) {
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        const auto size = static_cast<qint64>(image.size());
        written = file.write(reinterpret_cast<const char*>(image.data()), size) == size;
        written = file.commit() && written;
    }
    return {written, written ? QString() : file.errorString()};
}

struct ReadResult {
    bool read = false;
    QByteArray contents;
    QString error;  // the reason when not read
};

// The one place a configuration file is read: at most `limit` bytes from its start.
ReadResult ReadFileBytes(const QString& path, qint64 limit) {
    QFile file(path);
    ReadResult result;
    result.read = file.open(QIODevice::ReadOnly);
    if (result.read) {
        result.contents = file.read(limit);
        result.read = file.error() == QFileDevice::NoError;
    }
    if (!result.read) {
        result.error = file.errorString();
    }
    return result;
}

}  // namespace

FileCommands::FileCommands(config::ConfigTables& tables, UserDialogs& dialogs)
    : m_tables(tables), m_dialogs(dialogs) {}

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
    UserDialogs::FileDialogSettings settings = saveDialogSettings();
    settings.kind = UserDialogs::FileDialogSettings::Kind::Open;
    settings.title = QStringLiteral("Import a dashboard configuration file");
    settings.proposedName.clear();
    settings.mustExist = true;
    return settings;
}

QString FileCommands::chooseFile(QWidget* parent, UserDialogs::FileDialogSettings settings) {
    settings.folder = m_lastFolder;
    const QString path = m_dialogs.chooseFile(parent, settings);
    if (!path.isEmpty()) {
        m_lastFolder = QFileInfo(path).absolutePath();
    }
    return path;
}

void FileCommands::save(QWidget* parent) {
    const QString path = chooseFile(parent, saveDialogSettings());
    if (path.isEmpty()) {
        return;  // cancelled
    }
    config::CheckAllChannels(m_tables);
    config::Bytes image;
    config::BuildConfigFile(m_tables, image);
    const WriteResult write = WriteFileBytes(path, image);
    if (!write.written) {
        m_dialogs.showMessage(parent, QStringLiteral("Save Configuration"),
                              QStringLiteral("The configuration could not be saved to\n%1\n\n%2")
                                  .arg(QDir::toNativeSeparators(path), write.error),
                              UserDialogs::Icon::Warning);
    }
}

bool FileCommands::import(QWidget* parent) {
    const QString path = chooseFile(parent, importDialogSettings());
    if (path.isEmpty()) {
        return false;  // cancelled
    }
    const ReadResult read = ReadFileBytes(path, kLargestFile);
    if (!read.read) {
        m_dialogs.showMessage(parent, QStringLiteral("Import Configuration File"),
                              QStringLiteral("The configuration file could not be read:\n%1\n\n%2")
                                  .arg(QDir::toNativeSeparators(path), read.error),
                              UserDialogs::Icon::Warning);
        return false;
    }
    if (config::ExtractConfigFile(m_tables, qtsupport::AsByteSpan(read.contents)) ==
        config::ExtractResult::Corrupt) {
        // Nothing was applied: the tables and the controls stay as they were.
        m_dialogs.showMessage(parent, ToQ(config::kCorruptDataTitle), ToQ(config::kCorruptDataText),
                              UserDialogs::Icon::Information);
        return false;
    }
    config::CheckAllChannels(m_tables);
    return true;
}
