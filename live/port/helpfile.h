// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shared help file "VarnoxHelp.chm" in the parent of the program's folder, opened with the
// desktop's viewer by F1 in either window. Nothing happens when the file is missing.

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace live {

[[nodiscard]] QString DefaultHelpFilePath();  // <program folder>/../VarnoxHelp.chm, cleaned
void SetHelpFile(const QString& path);
[[nodiscard]] QString HelpFile();

// Opens the help file when it exists; returns whether it was handed to the viewer.
bool ShowHelp();
// F1 in `window` calls ShowHelp.
void InstallHelpKey(QWidget* window);

// Replaces the desktop's viewer (tests); an empty function restores it.
void SetHelpOpener(std::function<bool(const QUrl&)> opener);

}  // namespace live
