// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/port/helpfile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QWidget>

namespace live {

namespace {

// A static inside a function is built on first use, so the path can be set or read even while
// other globals are being initialised. It is empty until SetHelpFile is called.
QString& helpPath() {
    static QString path;
    return path;
}

std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> current;
    return current;
}

}  // namespace

QString DefaultHelpFilePath() {
    // cleanPath resolves the ".." in the text itself, so "/opt/x/bin" yields
    // "/opt/x/VarnoxHelp.chm".
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../VarnoxHelp.chm"));
}

void SetHelpFile(const QString& path) {
    helpPath() = path;
}

QString HelpFile() {
    return helpPath();
}

bool ShowHelp() {
    const QString path = HelpFile();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // An empty function tests false, which is how clearing the replacement brings back the
    // desktop's viewer.
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

void InstallHelpKey(QWidget* window) {
    // The window is the shortcut's parent and deletes it.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [] { ShowHelp(); });
}

void SetHelpOpener(std::function<bool(const QUrl&)> replacement) {
    opener() = std::move(replacement);
}

}  // namespace live
