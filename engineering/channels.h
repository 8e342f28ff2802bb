// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Engineering channels: the display unit's channel records applied to a recorded session. Every
// input a channel record describes becomes a channel in the car's units: its value is the
// record's scaling polynomial of the input, in the input's native units.
//
// Inputs by channel number (kInputMap, the one table; docs/formats.md lists it):
//   1 Lateral Acceleration [g], 2 Longitudinal Acceleration [g], 3 Speed (m/s x 3.6 = km/h),
//   5 Positional Accuracy [m], 10 seconds since the lap beacon's last rising edge (derived),
//   20 RPM Input [Hz], 21..24 Frequency 1..4 [Hz], 29..44 Channel 1..16 [V] (28 + the row).
// Number 4 (GPS heading) has no source in the stream and is skipped, as is any other number.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/tables.h"
#include "live/messagetypes.h"
#include "session/export.h"
#include "session/session.h"

namespace engineering {

// Where a channel number's input comes from.
enum class InputKind {
    Quantity,        // a quantity of the stream, times `scale`
    SinceLapBeacon,  // seconds since the last rising edge of the lap beacon (derived)
};

struct InputSource {
    int channelNumber = 0;
    InputKind kind = InputKind::Quantity;
    live::Quantity quantity = live::Quantity::LateralAcceleration;  // with InputKind::Quantity
    double scale = 1.0;  // stream unit to the native unit the polynomial takes (m/s -> km/h: 3.6)
    std::string_view nativeUnit;  // the unit of the polynomial's input: "km/h"
};

// The input of a channel number, or nullopt for a number with no source in the stream.
[[nodiscard]] std::optional<InputSource> FindInput(int channelNumber);
// Every mapped input, by ascending channel number.
[[nodiscard]] std::span<const InputSource> InputMap();

// c[0] x^3 + c[1] x^2 + c[2] x + c[3], the configuration tool's order of coefficients.
[[nodiscard]] double EvaluatePolynomial(const std::array<double, 4>& c, double x);

struct Channel {
    int number = 0;
    std::string name;   // trimmed: "Oil Pres"
    std::string units;  // trimmed, may be empty
    std::array<double, 4> poly{};
    int decimals = 0;  // decimal places the display shows, 0..5
    double highAlarm = 0.0;
    double lowAlarm = 0.0;
    InputSource input;

    // "Oil Pres [Bar]"; "Lambda []" with no units.
    [[nodiscard]] std::string label() const;
};

// A record left out, and why.
struct SkippedRecord {
    int number = 0;
    std::string name;
    std::string reason;  // "no input in the stream"
};

struct ChannelSet {
    std::vector<Channel> channels;  // in the order of the records (a later duplicate number wins)
    std::vector<SkippedRecord> skipped;
};

// Channels of the records that describe a mapped input. A record whose native units are the
// stream's own unit for its input (a CSV saying "m/s" for GPS speed) takes the stream's values
// unconverted; otherwise the polynomial takes the table's native unit.
[[nodiscard]] ChannelSet MakeChannelSet(std::span<const config::ChannelRecord> records);

struct LoadResult {
    bool ok = false;
    bool damaged = false;  // a damaged configuration file or a CSV without a channel line
    std::string error;  // "\"car7.dat\": The data file maybe corrupt, cannot extract information"
    std::string note;   // read, with a remark: the built-in default file was used
    ChannelSet set;
};

// A configuration file (*.dat as the configuration tool saves it) or a channel CSV in the
// format of DefaultVariables.csv (told apart by the extension ".csv", any case). A damaged
// configuration file, an unreadable file or a CSV without one channel line is refused. The
// configuration tool's checks run on the records (names cut to 8 characters, limits).
[[nodiscard]] LoadResult LoadChannelFile(const std::filesystem::path& path);
// The default channel file: DefaultVariables.csv from the first of `folders` that holds it (as
// config::FindDefaultFile looks), or else the built-in copy of the shipped file, with a note.
[[nodiscard]] LoadResult LoadDefaultChannels(const std::vector<std::filesystem::path>& folders);
// The same from bytes already read; `name` names the input in messages.
[[nodiscard]] LoadResult ParseChannelBytes(std::string_view bytes, bool csv,
                                           const std::string& name);

// A channel's samples over a session: at the times of its input's samples (the lap beacon's
// messages for the derived lap time), the polynomial's full value; NaN where the input has
// none (before the first edge for the lap time, a NaN input).
struct Series {
    std::vector<double> time;  // seconds, ascending
    std::vector<double> values;
};
[[nodiscard]] Series Evaluate(const session::Session& session, const Channel& channel);
// The input values (native units) at the times of the session, before the polynomial.
[[nodiscard]] Series InputSeries(const session::Session& session, const InputSource& input);

enum class AlarmKind { High, Low };

// A value going above the high alarm or below the low alarm: the first sample beyond it (also
// the first sample of the series when it starts beyond). A NaN sample ends no alarm and
// starts none. Equal high and low alarms (the tool's 0, 0 after a repair) set no alarm.
struct AlarmCrossing {
    AlarmKind kind = AlarmKind::High;
    double time = 0.0;  // seconds
    int lap = 0;        // session::Session::lapAt(time)
    double value = 0.0;
};
// `session` gives each crossing's lap (nullptr: lap 0).
[[nodiscard]] std::vector<AlarmCrossing> AlarmCrossings(const Series& series, double highAlarm,
                                                        double lowAlarm,
                                                        const session::Session* session = nullptr);
// The same over any samples (a math channel's): `time` ascending, as many as `values`.
[[nodiscard]] std::vector<AlarmCrossing> AlarmCrossings(std::span<const double> time,
                                                        std::span<const double> values,
                                                        double highAlarm, double lowAlarm,
                                                        const session::Session* session = nullptr);

// Every channel's series evaluated once, and the wide table's extra columns reading them.
struct EvaluatedSet {
    std::vector<Channel> channels;
    std::vector<Series> series;  // one per channel

    // Columns named by Channel::label(), in channel order; they point into `series`.
    [[nodiscard]] std::vector<session::ExtraColumn> wideColumns() const;
};
[[nodiscard]] EvaluatedSet EvaluateAll(const session::Session& session, const ChannelSet& set);

}  // namespace engineering
