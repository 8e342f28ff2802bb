// SPDX-License-Identifier: GPL-3.0-or-later
// ketra2-decode --wide --math: the math channels' columns, and a file with problems refused
// before the input is read; --laps --stats of a math channel as of a recorded one.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "rundecoder.h"
#include "sim/recording.h"

namespace {

using ketra2decode::testing::Outcome;
using ketra2decode::testing::RunDecoder;

// Makes a small recording for each test, writes a math file beside it and runs the decoder program
// on both, then reads the printed table back cell by cell. The fixture supplies the directory, the
// recording and write(), while Number() turns cells into values. The math channel under test is a
// scaled copy of a recorded channel, so the recorded column in the same row gives the expected
// value and no table has to be stored.
class DecodeMath : public ::testing::Test {
  protected:
    // WriteRecording answers with an error text, so the empty string means success. A fatal
    // failure here keeps the test body from running on a recording that was not made.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_capture = m_dir.filePath(QStringLiteral("run.k2cap"));
        ASSERT_EQ(sim::WriteRecording(m_capture.toStdString(), {1, 20, 0}), "");
    }
    // The QFile is closed by its destructor before the caller gets the path, so the program
    // started next finds the whole content. The check is EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    QString m_capture;
};

// from_chars leaves v alone when it fails, so an empty or non-numeric cell stays NaN. EXPECT_NEAR
// fails on NaN, so such a cell cannot pass as a number.
double Number(const std::string& cell) {
    double v = std::nan("");
    std::from_chars(cell.data(), cell.data() + cell.size(), v);
    return v;
}

TEST_F(DecodeMath, AddsAColumnPerMathChannel) {
    const QString math = write(QStringLiteral("car.math"),
                               "# kilometres an hour\n"
                               "Speed [km/h] = 3.6 * \"Speed [m/s]\"\n"
                               "Accel [g] = ddt(\"Speed [m/s]\") / 9.81\n");
    const Outcome out = RunDecoder({QStringLiteral("--wide"), QStringLiteral("--math"), math,
                                    QStringLiteral("--rate"), QStringLiteral("10"), m_capture});
    ASSERT_EQ(out.exitCode, 0) << out.err.toStdString();
    std::stringstream table(out.out.toStdString());
    std::string header;
    std::getline(table, header);
    // The math columns come after the recorded ones, in the order of the math file; the indexing
    // from the end of the row below relies on this.
    ASSERT_TRUE(header.ends_with(",Speed [km/h],Accel [g]")) << header;
    std::vector<std::string> names;
    {
        std::stringstream cells(header);
        for (std::string cell; std::getline(cells, cell, ',');) names.push_back(cell);
    }
    const auto speed = std::find(names.begin(), names.end(), "Speed [m/s]") - names.begin();
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        // std::getline yields no field after a trailing comma: with three names, "1,2," splits
        // into two cells. Padding to the header's length restores the blank one, so that
        // names.size() - 2 is still the km/h cell.
        if (cells.size() < names.size()) cells.resize(names.size());
        const std::string& ms = cells[static_cast<std::size_t>(speed)];
        const std::string& kmh = cells[names.size() - 2];
        // Where the recorded channel has no value yet, the math channel must be blank too, not 0.
        if (ms.empty()) {
            EXPECT_EQ(kmh, "");
            continue;
        }
        // The bound grows with the value, as the cells are rounded text: at 72 km/h it is about
        // 7.2e-4. The 1e-9 keeps it above zero for a car at rest.
        EXPECT_NEAR(Number(kmh), 3.6 * Number(ms), 1e-5 * Number(kmh) + 1e-9) << line;
        ++rows;
    }
    // Rows with a blank speed are skipped above, so without this count a table of blanks would
    // pass.
    EXPECT_GT(rows, 100);
}

TEST_F(DecodeMath, ProblemsAreRefusedWithTheirPositions) {
    const QString math = write(QStringLiteral("bad.math"),
                               "Good [] = 1\n"
                               "Typo [] = 2 * \"Sped [m/s]\"\n"
                               "Syntax [] = (1 + \n");
    const Outcome out =
        RunDecoder({QStringLiteral("--wide"), QStringLiteral("--math"), math, QStringLiteral("-")},
                   QByteArray("never read"));
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.out, QByteArray());
    const std::string err = out.err.toStdString();
    // Columns count from 1 and point at the opening quote of the unknown name: "Typo [] = 2 * " is
    // 14 characters long.
    EXPECT_NE(err.find(math.toStdString() + ": line 2, column 15: no channel named \"Sped [m/s]\""),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(": line 3, column"), std::string::npos) << err;

    EXPECT_EQ(RunDecoder({QStringLiteral("--wide"), QStringLiteral("--math"),
                          m_dir.filePath(QStringLiteral("none.math")), m_capture})
                  .exitCode,
              2);
    // The math file given here is the bad one, yet the status is 64 and not 1: the combination of
    // options is judged before the file's content.
    EXPECT_EQ(RunDecoder({QStringLiteral("--summary"), QStringLiteral("--math"), math, m_capture})
                  .exitCode,
              64);
}

// A math channel's minimum, mean and maximum per lap are those of the recorded channel it
// scales: the statistics read it as they read a recorded one.
TEST_F(DecodeMath, LapStatisticsOfAMathChannel) {
    const QString capture = m_dir.filePath(QStringLiteral("laps.k2cap"));
    ASSERT_EQ(sim::WriteRecording(capture.toStdString(), {1, 200, 0}), "");
    const QString math =
        write(QStringLiteral("car.math"), "Speed [km/h] = 3.6 * \"Speed [m/s]\"\n");
    const Outcome out = RunDecoder({QStringLiteral("--laps"), QStringLiteral("--math"), math,
                                    QStringLiteral("--stats"),
                                    QStringLiteral("Speed [m/s],Speed [km/h]"), capture});
    ASSERT_EQ(out.exitCode, 0) << out.err.toStdString();
    std::stringstream table(out.out.toStdString());
    std::string header;
    std::getline(table, header);
    EXPECT_TRUE(
        header.ends_with(",Speed [m/s] min,Speed [m/s] mean,Speed [m/s] max,"
                         "Speed [km/h] min,Speed [km/h] mean,Speed [km/h] max"))
        << header;
    int laps = 0;
    for (std::string line; std::getline(table, line);) {
        std::vector<double> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(Number(cell));
        // Guards the unsigned n - 6 below, which would wrap around on a shorter row.
        ASSERT_GE(cells.size(), 6U) << line;
        const std::size_t n = cells.size();
        for (std::size_t k = 0; k < 3; ++k) {
            // The recorded channel's three statistics stand at n - 6 to n - 4 and the math
            // channel's at n - 3 to n - 1, so k pairs minimum, mean and maximum. Scaling also
            // magnifies the rounding of the recorded cell: an error of 0.0005 there becomes
            // 0.0018, which the bound has to admit.
            EXPECT_NEAR(cells[n - 3 + k], 3.6 * cells[n - 6 + k], 3e-3) << line;
        }
        ++laps;
    }
    EXPECT_GE(laps, 1);

    const Outcome unknown =
        RunDecoder({QStringLiteral("--laps"), QStringLiteral("--math"), math,
                    QStringLiteral("--stats"), QStringLiteral("Speed [mph]"), capture});
    EXPECT_EQ(unknown.exitCode, 64);
    EXPECT_TRUE(unknown.err.contains("with --math its channels")) << unknown.err.toStdString();
}

}  // namespace
