// SPDX-License-Identifier: GPL-3.0-or-later
#include "engineering/configcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "engineering/channels.h"
#include "live/messagetypes.h"

namespace engineering {
namespace {

// Compares configuration records with what a session recorded and words a finding where the two do
// not fit. CheckConfiguration walks the records in order, reports repeated channel numbers, then
// passes each record that has an input to CheckInput for the raw input and to CheckValues for the
// scaled values. All of them append to one list, so findings follow the order of the records.
// Statistics are taken over finite samples only, and a channel with fewer than kMinSamples of them
// is not judged.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 5), value);
    return text;
}

// Rounds to the nearest whole number: 2 of 3 gives "67 %", and 995 of 1000 gives "100 %", so that
// text does not prove that every sample counted. The whole must not be zero; callers pass a sample
// count that has reached kMinSamples.
std::string Percent(std::size_t part, std::size_t whole) {
    return std::to_string(static_cast<int>(
               std::lround(100.0 * static_cast<double>(part) / static_cast<double>(whole)))) +
           " %";
}

// The row is the distance from Channel1, 0 to 15 for the sixteen analogue inputs; a quantity
// before or after that block falls outside the range.
bool IsVoltageInput(const InputSource& input) {
    const int row = static_cast<int>(input.quantity) - static_cast<int>(live::Quantity::Channel1);
    return input.kind == InputKind::Quantity && row >= 0 && row < 16;
}

std::string InputName(const InputSource& input) {
    if (input.kind == InputKind::SinceLapBeacon) return "the lap beacon";
    return live::QuantityLabel(input.quantity);
}

struct Finite {
    std::vector<double> values;
};

// NaN has no order, which would make the minimum and maximum searches meaningless, and a single
// infinity would become the extreme. Both are dropped here, at the cost of the sample times.
Finite FiniteValues(const std::vector<double>& values) {
    Finite finite;
    for (const double v : values) {
        if (std::isfinite(v)) finite.values.push_back(v);
    }
    return finite;
}

// Findings about the input itself: never changing, or pegged at a rail.
void CheckInput(const Channel& channel, const Series& input, std::vector<Finding>& findings) {
    // The time since the beacon is calculated, not measured by a sensor, so it cannot be pegged or
    // unplugged.
    if (channel.input.kind != InputKind::Quantity) return;
    const Finite finite = FiniteValues(input.values);
    const std::size_t n = finite.values.size();
    // The minimum and maximum are dereferenced below and need at least one sample, so kMinSamples
    // must stay above zero.
    if (n < kMinSamples) return;
    const auto [low, high] = std::minmax_element(finite.values.begin(), finite.values.end());
    const std::string unit(channel.input.nativeUnit);
    if (IsVoltageInput(channel.input)) {
        // One sample outside the range is enough, unlike the pegged test below, which asks for a
        // share of the samples.
        if (*high > kAnalogueMaxVolts || *low < 0.0) {
            findings.push_back({FindingKind::Pegged, channel.number, channel.label(),
                                "its input " + InputName(channel.input) + " reads " +
                                    Fixed(*low, 3) + " to " + Fixed(*high, 3) +
                                    " V, beyond the 0 to 5 V that an analogue input measures"});
            return;
        }
        const auto atLow =
            static_cast<std::size_t>(std::count_if(finite.values.begin(), finite.values.end(),
                                                   [](double v) { return v <= kPeggedLowVolts; }));
        const auto atHigh =
            static_cast<std::size_t>(std::count_if(finite.values.begin(), finite.values.end(),
                                                   [](double v) { return v >= kPeggedHighVolts; }));
        // A share is asked for instead of all samples, so that a few stray readings do not hide an
        // input stuck at a rail. Should both shares be reached, the text names 0 V.
        const bool low0 = static_cast<double>(atLow) >= kPeggedShare * static_cast<double>(n);
        const bool high5 = static_cast<double>(atHigh) >= kPeggedShare * static_cast<double>(n);
        if (low0 || high5) {
            findings.push_back({FindingKind::Pegged, channel.number, channel.label(),
                                "its input " + InputName(channel.input) + " is pegged at " +
                                    (low0 ? "0 V" : "5 V") + " in " +
                                    Percent(low0 ? atLow : atHigh, n) + " of " + std::to_string(n) +
                                    " samples (reads " + Fixed(*low, 3) + " to " + Fixed(*high, 3) +
                                    " V): " +
                                    (low0 ? "an open circuit or a short to ground"
                                          : "a short to the sensor supply or an open ground")});
            // An input stuck at exactly 0 V would also pass the test for never changing; returning
            // here keeps it to one finding, the more specific one.
            return;
        }
    }
    // Equal extremes mean that every finite sample is identical. The count in the text is that of
    // the finite samples.
    if (*low == *high) {
        findings.push_back({FindingKind::NeverChanges, channel.number, channel.label(),
                            "its input " + InputName(channel.input) + " reads " + Fixed(*low, 3) +
                                (unit.empty() ? "" : " " + unit) + " in all " + std::to_string(n) +
                                " samples: the sensor may be unplugged"});
    }
}

// Findings about the scaled values: beyond the plausible range, or the alarms crossed on most
// laps.
void CheckValues(const session::Session& session, const Channel& channel, const Series& values,
                 std::vector<Finding>& findings) {
    // Written as a negated comparison so that a NaN limit also ends the check, along with equal
    // and reversed limits.
    if (!(channel.highAlarm > channel.lowAlarm)) return;  // no alarm band
    const Finite finite = FiniteValues(values.values);
    const std::size_t n = finite.values.size();
    if (n < kMinSamples) return;
    const std::string units = channel.units.empty() ? "" : " " + channel.units;
    const double band = channel.highAlarm - channel.lowAlarm;
    // The alarm band is widened by its own span on each side: alarms at 20 and 100 span 80, so -60
    // to 180 counts as plausible.
    const double lowest = channel.lowAlarm - band;
    const double highest = channel.highAlarm + band;
    const auto outside = static_cast<std::size_t>(
        std::count_if(finite.values.begin(), finite.values.end(),
                      [&](double v) { return v < lowest || v > highest; }));
    // There is no return after this finding, so the same channel can also be reported for its
    // alarms below.
    if (static_cast<double>(outside) > kOutOfRangeShare * static_cast<double>(n)) {
        const auto [low, high] = std::minmax_element(finite.values.begin(), finite.values.end());
        findings.push_back(
            {FindingKind::OutOfRange, channel.number, channel.label(),
             "reads " + Fixed(*low, channel.decimals) + " to " + Fixed(*high, channel.decimals) +
                 units + ", beyond the plausible " + Fixed(lowest, channel.decimals) + " to " +
                 Fixed(highest, channel.decimals) + units + " (its alarms " +
                 Fixed(channel.lowAlarm, channel.decimals) + " and " +
                 Fixed(channel.highAlarm, channel.decimals) + ", widened by their span) in " +
                 Percent(outside, n) + " of the samples: a wrong input or wrong scaling"});
    }

    const std::span<const session::Lap> laps = session.laps();
    if (static_cast<int>(laps.size()) < kMinLapsForAlarmCheck) return;
    std::set<int> complete;
    for (const session::Lap& lap : laps) complete.insert(lap.number);
    std::set<int> lapsWithCrossing;
    std::size_t high = 0;
    std::size_t low = 0;
    // Takes the whole series and not the finite copy, because a crossing needs its time to find
    // its lap; AlarmCrossings steps over NaN itself.
    for (const AlarmCrossing& crossing :
         AlarmCrossings(values, channel.highAlarm, channel.lowAlarm, &session)) {
        // Crossings in a lap that session.laps() does not list are left out, so the laps counted
        // are always a subset of the laps they are compared with.
        if (complete.count(crossing.lap) == 0) continue;
        lapsWithCrossing.insert(crossing.lap);
        ++(crossing.kind == AlarmKind::High ? high : low);
    }
    // Most means strictly more than half, and doubling avoids the rounding of an integer division:
    // 3 of 6 laps is not reported (6 > 6 fails), 4 of 6 is (8 > 6).
    if (2 * lapsWithCrossing.size() > complete.size()) {
        std::string counts;
        if (high > 0) {
            counts = std::to_string(high) + " times above " +
                     Fixed(channel.highAlarm, channel.decimals) + units;
        }
        if (low > 0) {
            counts += (counts.empty() ? "" : ", ") + std::to_string(low) + " times below " +
                      Fixed(channel.lowAlarm, channel.decimals) + units;
        }
        findings.push_back({FindingKind::AlarmOnMostLaps, channel.number, channel.label(),
                            "crosses its alarms on " + std::to_string(lapsWithCrossing.size()) +
                                " of " + std::to_string(complete.size()) + " laps (" + counts +
                                "): a wrong input, wrong scaling or alarms set too tight"});
    }
}

}  // namespace

std::vector<Finding> CheckConfiguration(const session::Session& session,
                                        std::span<const config::ChannelRecord> records) {
    std::vector<Finding> findings;
    // Records on one input: every record after the first of its channel number.
    std::map<int, std::size_t> first;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const config::ChannelRecord& record = records[i];
        const std::optional<InputSource> input = FindInput(record.ChannelNumber);
        // Converted one record at a time, because MakeChannelSet merges records of the same number
        // and would hide the very duplicates looked for here. Each duplicate is therefore checked
        // against the session on its own too.
        const ChannelSet one = MakeChannelSet(records.subspan(i, 1));
        // emplace leaves an existing entry alone, so the map keeps the first index of a number and
        // a third record is compared with the first, not the second.
        const auto [at, inserted] = first.emplace(record.ChannelNumber, i);
        // A number without an input in the stream may repeat without a finding, since its records
        // share nothing that could be measured.
        if (!inserted && input) {
            const ChannelSet earlier = MakeChannelSet(records.subspan(at->second, 1));
            const std::string other = earlier.channels.empty() ? records[at->second].ChannelName
                                                               : earlier.channels.front().label();
            findings.push_back(
                {FindingKind::SharedInput, record.ChannelNumber,
                 one.channels.empty() ? record.ChannelName : one.channels.front().label(),
                 "is configured on the same input as " + other + " (channel number " +
                     std::to_string(record.ChannelNumber) + ", " + InputName(*input) +
                     "): one of the two records has the wrong channel number"});
        }
        if (one.channels.empty()) continue;  // no input in the stream
        const Channel& channel = one.channels.front();
        CheckInput(channel, InputSeries(session, channel.input), findings);
        CheckValues(session, channel, Evaluate(session, channel), findings);
    }
    return findings;
}

// Gives lines of the form "Oil Pres [Bar] (channel 33): reads ...", which is why the finding texts
// start with a lower-case verb or "its input".
std::string FindingLine(const Finding& finding) {
    return finding.channel + " (channel " + std::to_string(finding.number) + "): " + finding.text;
}

}  // namespace engineering
