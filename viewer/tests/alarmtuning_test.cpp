// SPDX-License-Identifier: GPL-3.0-or-later
// Alarm tuning in the window offscreen, over a capture of the simulated unit: new limits and
// places of a display unit channel recount its laps at once and reach the plots and the readout;
// a math channel given limits is counted alike; the tuned configuration saved reads back with
// the new limits.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <map>

#include "channels/channels.h"
#include "engineering/alarmtuning.h"
#include "fixtures.h"
#include "plot/plotview.h"
#include "viewer/engineeringviews.h"
#include "viewer/mathviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace {

using viewer_test::SimFiles;

constexpr const char* kChannels =
    "29,Analogue input 1,V,a cubic,Cubic,CUB,X,2,-100000,100000,0.5,-1,2,-3\n"
    "3,GPS speed,km/h,speed,Speed,SPD,KPH,1,10,50,0,0,1,0\n";
constexpr const char* kMath = "Speed Math [km/h] = 3.6 * \"Speed [m/s]\"\n";
const QString kSpeedKph = QStringLiteral("Speed [KPH]");
const QString kSpeedMath = QStringLiteral("Speed Math [km/h]");

// The rows of the alarms list of one channel: lap to (high, low); a lap listed twice, as -1.
std::map<int, std::pair<int, int>> RowsOf(const QTableWidget& table, const QString& channel) {
    std::map<int, std::pair<int, int>> rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, 0)->text() != channel) continue;
        if (rows.contains(table.item(row, 1)->text().toInt())) rows[-1] = {0, 0};
        rows[table.item(row, 1)->text().toInt()] = {table.item(row, 2)->text().toInt(),
                                                    table.item(row, 3)->text().toInt()};
    }
    return rows;
}

std::map<int, std::pair<int, int>> Expected(const engineering::Series& series, double high,
                                            double low, const session::Session* session) {
    std::map<int, std::pair<int, int>> rows;
    for (const engineering::LapAlarmCount& count :
         engineering::CountAlarmsPerLap(engineering::AlarmCrossings(series, high, low, session))) {
        rows[count.lap] = {count.high, count.low};
    }
    return rows;
}

class AlarmTuningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerAlarmTuningTest"));
        QSettings().clear();
        ASSERT_TRUE(m_dir.isValid());
        m_csv = viewer_test::WriteBytes(m_dir, QStringLiteral("car.csv"), kChannels);
        m_math = viewer_test::WriteBytes(m_dir, QStringLiteral("car.math"), kMath);
    }
    QTemporaryDir m_dir;
    QString m_csv;
    QString m_math;
};

TEST_F(AlarmTuningTest, LimitsRecountAtOnceReachTheViewsAndAreSaved) {
    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().capture));
    viewer::EngineeringViews& views = *window.engineering();
    ASSERT_TRUE(views.openConfiguration(m_csv));
    ASSERT_TRUE(window.mathViews()->openMathFile(m_math));
    // The math channels' values come from a thread of their own.
    for (int i = 0; i < 200 && window.mathViews()->evaluating(); ++i) QTest::qWait(50);
    ASSERT_FALSE(window.mathViews()->evaluating());
    const session::Session* session = window.document().session();
    const auto evaluated = views.evaluated();  // kept: a configuration opened again replaces it
    const engineering::Series& speed = evaluated->series.at(1);
    const QTableWidget& table = *views.alarmTable();
    ASSERT_EQ(RowsOf(table, kSpeedKph), Expected(speed, 50, 10, session));
    EXPECT_TRUE(RowsOf(table, kSpeedMath).empty());  // no limits given to it yet

    // As a user does: the channel chosen, then its high and low alarms and its places.
    QComboBox& list = *views.tuneChannelList();
    ASSERT_GE(list.findText(kSpeedMath), 0);  // math channels can be tuned too
    list.setCurrentIndex(list.findText(kSpeedKph));
    auto* high = views.alarmDock()->findChild<QDoubleSpinBox*>(QStringLiteral("HighAlarm"));
    auto* low = views.alarmDock()->findChild<QDoubleSpinBox*>(QStringLiteral("LowAlarm"));
    auto* places = views.alarmDock()->findChild<QSpinBox*>(QStringLiteral("AlarmPlaces"));
    ASSERT_TRUE(high && low && places);
    EXPECT_EQ(high->value(), 50.0);
    EXPECT_EQ(low->value(), 10.0);
    EXPECT_EQ(places->value(), 1);
    high->setValue(120.5);
    low->setValue(25.25);
    places->setValue(3);
    const auto tuned = Expected(speed, 120.5, 25.25, session);
    ASSERT_FALSE(tuned.empty());
    EXPECT_NE(tuned, Expected(speed, 50, 10, session));
    EXPECT_EQ(RowsOf(table, kSpeedKph), tuned);
    // The channel's places and bands, on the plot and in the readout.
    const channels::ChannelSpec* spec = window.document().channel(kSpeedKph);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->decimals, 3);
    ASSERT_EQ(spec->alarms.size(), 2U);
    EXPECT_EQ(spec->alarms[0].from, 120.5);
    EXPECT_EQ(spec->alarms[1].to, 25.25);
    EXPECT_EQ(views.tunedChannels().at(1).highAlarm, 120.5);

    // A math channel with the same values, given the same limits, is counted alike.
    list.setCurrentIndex(list.findText(kSpeedMath));
    EXPECT_FALSE(places->isEnabled());  // the display unit's places are no math channel's
    high->setValue(120.5);
    low->setValue(25.25);
    EXPECT_EQ(RowsOf(table, kSpeedMath), tuned);
    // Evaluated again (another configuration opened), it keeps its limits.
    ASSERT_TRUE(views.openConfiguration(m_csv));
    for (int i = 0; i < 200 && window.mathViews()->evaluating(); ++i) QTest::qWait(50);
    EXPECT_EQ(RowsOf(table, kSpeedMath), tuned);
    EXPECT_EQ(RowsOf(table, kSpeedKph), Expected(speed, 50, 10, session));  // a new file

    // A .csv name is refused: the file written is a configuration file.
    QString refused;
    EXPECT_FALSE(views.saveConfiguration(m_dir.filePath(QStringLiteral("new.csv")), &refused));
    EXPECT_TRUE(refused.contains(QStringLiteral(".dat"))) << refused.toStdString();
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("new.csv"))));
    EXPECT_EQ(views.configurationPath(), m_csv);

    // Saved: the file read back has the tuned limits and places, the other channel as it was.
    ASSERT_TRUE(views.tuneAlarm(kSpeedKph, 120.5, 25.25, 3));
    const QString saved = m_dir.filePath(QStringLiteral("tuned.dat"));
    QString error;
    ASSERT_TRUE(views.saveConfiguration(saved, &error)) << error.toStdString();
    EXPECT_EQ(views.configurationPath(), saved);
    const engineering::LoadResult read =
        engineering::LoadChannelFile(QFile::encodeName(saved).toStdString());
    ASSERT_TRUE(read.ok) << read.error;
    const engineering::LoadResult original =
        engineering::LoadChannelFile(QFile::encodeName(m_csv).toStdString());
    ASSERT_EQ(read.set.channels.size(), original.set.channels.size());
    for (std::size_t i = 0; i < read.set.channels.size(); ++i) {
        const engineering::Channel& got = read.set.channels[i];
        const engineering::Channel& was = original.set.channels[i];
        SCOPED_TRACE(got.name);
        EXPECT_EQ(got.name, was.name);
        EXPECT_EQ(got.poly, was.poly);
        const bool tunedOne = got.number == 3;
        EXPECT_EQ(got.highAlarm, tunedOne ? 120.5 : was.highAlarm);
        EXPECT_EQ(got.lowAlarm, tunedOne ? 25.25 : was.lowAlarm);
        EXPECT_EQ(got.decimals, tunedOne ? 3 : was.decimals);
    }
}

}  // namespace
