// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command-line arguments of the command-line tools, taken byte for byte (one character per byte),
// so that a file name that is no valid text in the locale's encoding (a Latin-1 name on a UTF-8
// system) still names its own file, not a look-alike with a replacement character.
// ArgumentBytes gives an argument's bytes back, for opening the file and for messages.

#include <QString>
#include <QStringList>

#include <string>

namespace qtsupport {

[[nodiscard]] inline QStringList ArgumentsAsBytes(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLatin1(argv[i]);
    return arguments;
}

// The bytes of an argument taken by ArgumentsAsBytes (or of any text made of them).
[[nodiscard]] inline std::string ArgumentBytes(const QString& argument) {
    return argument.toLatin1().toStdString();
}

}  // namespace qtsupport
