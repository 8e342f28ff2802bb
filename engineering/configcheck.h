// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display unit's configuration checked against a recorded session: findings about inputs
// and channels that point at a wiring fault or a wrong channel record, each with its evidence.
//
//   never changes   an input with one value in every sample (a sensor unplugged)
//   pegged          an analogue input at 0 V or 5 V in most samples (open or short circuit),
//                   or reading beyond the 0 to 5 V it can measure
//   out of range    a channel whose values leave its plausible range: its alarm band widened
//                   by the band's width on each side (wrong input or wrong scaling)
//   alarm most laps a channel beyond its alarms on more than half of the complete laps
//   shared input    two channel records on one input (one channel number)
// The thresholds are the k constants below; an input needs kMinSamples samples to be judged.

#include <span>
#include <string>
#include <vector>

#include "config/tables.h"
#include "session/session.h"

namespace engineering {

inline constexpr std::size_t kMinSamples = 20;
inline constexpr double kPeggedLowVolts = 0.05;   // at or below: pegged at 0 V
inline constexpr double kPeggedHighVolts = 4.95;  // at or above: pegged at 5 V
inline constexpr double kPeggedShare = 0.9;       // of the samples
inline constexpr double kAnalogueMaxVolts = 5.1;  // above: not an analogue input's reading
inline constexpr double kOutOfRangeShare = 0.01;  // of the samples beyond the plausible range
inline constexpr int kMinLapsForAlarmCheck = 2;   // complete laps

enum class FindingKind { NeverChanges, Pegged, OutOfRange, AlarmOnMostLaps, SharedInput };

struct Finding {
    FindingKind kind = FindingKind::NeverChanges;
    int number = 0;       // channel number of the record
    std::string channel;  // "Oil Pres [Bar]"
    std::string text;     // the finding and its evidence, one sentence
};

// Findings in the order of the records, one per record and kind at most; a record without an
// input in the stream is not judged (engineering::MakeChannelSet lists those).
[[nodiscard]] std::vector<Finding> CheckConfiguration(
    const session::Session& session, std::span<const config::ChannelRecord> records);

// "Oil Pres [Bar] (channel 29): <text>".
[[nodiscard]] std::string FindingLine(const Finding& finding);

}  // namespace engineering
