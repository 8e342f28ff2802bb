// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the ketra2-decode program with arguments and standard input, as a user's shell would.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace ketra2decode::testing {

struct Outcome {
    int exitCode = -1;  // -1: crashed or did not finish
    QByteArray out;
    QByteArray err;
};

inline Outcome RunDecoder(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(KETRA2_DECODE_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

}  // namespace ketra2decode::testing
