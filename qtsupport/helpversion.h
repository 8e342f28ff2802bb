// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --help and --version of a window program, answered before its QApplication exists, so that
// they work without a display.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace qtsupport {

// When `argv` parses under `parser` and asks for help or the version, prints it and ends the
// program with status 0 (on a console application, no display needed). Returns otherwise: also
// when the line does not parse (Qt's own options such as -platform are only known to the GUI
// application; the caller's later process() reports real errors).
inline void AnswerHelpOrVersion(QCommandLineParser& parser, int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!parser.parse(arguments)) return;
    const QStringList found = parser.optionNames();
    for (const char* name : {"h", "?", "help", "help-all", "v", "version"}) {
        if (found.contains(QLatin1String(name))) {
            QCoreApplication console(argc, argv);
            parser.process(console);  // prints and exits
            return;
        }
    }
}

}  // namespace qtsupport
