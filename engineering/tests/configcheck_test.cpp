// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration checked against hand-made sessions: each fault alone, and a clean session.
#include "engineering/configcheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "session/tests/teststream.h"

namespace {

using engineering::FindingKind;

// Oil pressure on analogue input 1 (channel number 29): 2.5 bar per volt less 1.25, alarms at
// 1.5 and 8 bar; plausible from -5 to 14.5 bar.
config::ChannelRecord OilPressure(int number = 29) {
    config::ChannelRecord r;
    r.ChannelNumber = static_cast<std::uint8_t>(number);
    r.ChannelName = "Oil Pres";
    r.ChannelAbbreviation = "OP";
    r.ChannelUnits = "Bar";
    r.DecimalPlaces = 1;
    r.PolyCoeffs = {0, 0, 2.5, -1.25};
    r.LowAlarm = 1.5;
    r.HighAlarm = 8;
    r.NativeInputUnits = "V";
    return r;
}

// 80 samples of analogue input 1, 2 V (3.75 bar) unless `volts` says otherwise for a sample
// index; lap beacon edges before samples 10, 30, 50 and 70: three complete laps of 20 samples.
session::Session MakeSession(const std::function<double(int)>& volts) {
    sessiontest::StreamWriter w;
    std::uint64_t offset = 100;
    for (int i = 0; i < 80; ++i) {
        if (i % 20 == 10) {
            w.beacon(offset, true);
            w.beacon(offset + 40, false);
            offset += 100;
        }
        w.analogue(offset, 1, volts(i));
        offset += 500;
    }
    session::SessionBuilder builder;
    builder.checkPlausibility(false);  // one sample a lap, each one chosen
    builder.feed(w.bytes());
    return builder.finish();
}

double Normal(int i) {
    return 1.6 + 0.01 * (i % 7);  // 2.75 to 2.9 bar
}

TEST(ConfigCheck, EachFaultAloneGivesItsFindingAndACleanSessionNone) {
    struct Case {
        const char* what;
        std::function<double(int)> volts;
        std::vector<config::ChannelRecord> records;
        std::vector<FindingKind> expected;
        const char* evidence;  // a part of the first finding's text
    };
    config::ChannelRecord scaledTenTimes = OilPressure();
    scaledTenTimes.PolyCoeffs = {0, 0, 25, -12.5};  // 27.5 bar at 1.6 V
    config::ChannelRecord noAlarms = OilPressure();
    noAlarms.LowAlarm = noAlarms.HighAlarm = 0;
    config::ChannelRecord oilTemp = OilPressure();
    oilTemp.ChannelName = "Oil Temp";
    oilTemp.ChannelUnits = "C";
    const Case cases[] = {
        {"clean", Normal, {OilPressure()}, {}, ""},
        {"never changes",
         [](int) { return 2.0; },
         {OilPressure()},
         {FindingKind::NeverChanges},
         "reads 2.000 V in all 80 samples"},
        {"pegged at 0 V",
         [](int i) { return i == 3 ? 0.2 : 0.0; },
         {OilPressure()},
         {FindingKind::Pegged},
         "pegged at 0 V in 99 % of 80 samples"},
        {"pegged at 5 V",
         [](int) { return 5.0; },
         {noAlarms},
         {FindingKind::Pegged},
         "pegged at 5 V in 100 %"},
        {"wrong scaling",
         Normal,
         {scaledTenTimes},
         {FindingKind::OutOfRange},
         "reads 27.5 to 29.0 Bar, beyond the plausible -5.0 to 14.5 Bar"},
        {"alarm on most laps",
         [](int i) { return i % 20 == 15 ? 3.8 : Normal(i); },  // 8.25 bar mid-lap
         {OilPressure()},
         {FindingKind::AlarmOnMostLaps},
         "crosses its alarms on 3 of 3 laps (3 times above 8.0 Bar): "},
        {"alarm on one lap only",
         [](int i) { return i == 35 ? 3.8 : Normal(i); },
         {OilPressure()},
         {},
         ""},
        {"two records on one input",
         Normal,
         {OilPressure(), oilTemp},
         {FindingKind::SharedInput},
         "is configured on the same input as Oil Pres [Bar]"},
        {"no input in the stream", [](int) { return 2.0; }, {OilPressure(7)}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const session::Session s = MakeSession(c.volts);
        ASSERT_EQ(s.laps().size(), 3U);
        const std::vector<engineering::Finding> findings =
            engineering::CheckConfiguration(s, c.records);
        std::vector<FindingKind> kinds;
        for (const auto& f : findings) kinds.push_back(f.kind);
        EXPECT_EQ(kinds, c.expected);
        if (!findings.empty()) {
            EXPECT_NE(findings[0].text.find(c.evidence), std::string::npos) << findings[0].text;
            EXPECT_EQ(engineering::FindingLine(findings[0]).rfind(findings[0].channel, 0), 0U);
        }
    }
}

}  // namespace
