// SPDX-License-Identifier: GPL-3.0-or-later
#include "engineering/channels.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "config/checks.h"
#include "config/configfile.h"
#include "config/defaults.h"
#include "fileio/fileio.h"

namespace engineering {

namespace {

using live::Quantity;

// Turns configuration records into engineering channels and evaluates them over a recorded
// session. A constant table ties channel numbers to stream quantities; the loaders parse a
// configuration file or a CSV into records, and MakeChannelSet joins those records with the table.
// For evaluation, InputSeries fetches the samples in the unit the polynomial takes, Evaluate
// applies the polynomial, and AlarmCrossings scans the resulting values against the limits. A load
// reports failure through its result, with ok left false and a text in error.
constexpr InputSource quantityInput(int number, Quantity quantity, std::string_view unit,
                                    double scale = 1.0) {
    return {number, InputKind::Quantity, quantity, scale, unit};
}

// Rows count from 1: row 1 is Channel1 itself and row 16 lies 15 enumerators after it. This holds
// only while the analogue quantities stay consecutive in the enum.
constexpr Quantity channelRow(int row) {
    return static_cast<Quantity>(static_cast<int>(Quantity::Channel1) + row - 1);
}

// Channel numbers of the configuration against the stream's quantities, as the shipped
// DefaultVariables.csv describes its records; the native unit is that file's input unit.
constexpr int kAnalogueBase = 28;  // channel number of analogue row n: 28 + n
// The array size has to match the number of entries: a size too large would compile and leave
// default entries with channel number 0 at the end. New entries go in by ascending number, the
// order InputMap promises. The scale multiplies the stream's value, so a speed of 10 m/s reaches
// the polynomial as 36 km/h.
constexpr std::array<InputSource, 26> kInputs = {{
    quantityInput(1, Quantity::LateralAcceleration, "g"),
    quantityInput(2, Quantity::LongitudinalAcceleration, "g"),
    quantityInput(3, Quantity::Speed, "km/h", 3.6),  // the stream gives m/s
    quantityInput(5, Quantity::PositionalAccuracy, "m"),
    {10, InputKind::SinceLapBeacon, Quantity::LapBeacon, 1.0, "s"},
    quantityInput(20, Quantity::RpmInput, "Hz"),
    quantityInput(21, Quantity::Frequency1, "Hz"),
    quantityInput(22, Quantity::Frequency2, "Hz"),
    quantityInput(23, Quantity::Frequency3, "Hz"),
    quantityInput(24, Quantity::Frequency4, "Hz"),
    quantityInput(kAnalogueBase + 1, channelRow(1), "V"),
    quantityInput(kAnalogueBase + 2, channelRow(2), "V"),
    quantityInput(kAnalogueBase + 3, channelRow(3), "V"),
    quantityInput(kAnalogueBase + 4, channelRow(4), "V"),
    quantityInput(kAnalogueBase + 5, channelRow(5), "V"),
    quantityInput(kAnalogueBase + 6, channelRow(6), "V"),
    quantityInput(kAnalogueBase + 7, channelRow(7), "V"),
    quantityInput(kAnalogueBase + 8, channelRow(8), "V"),
    quantityInput(kAnalogueBase + 9, channelRow(9), "V"),
    quantityInput(kAnalogueBase + 10, channelRow(10), "V"),
    quantityInput(kAnalogueBase + 11, channelRow(11), "V"),
    quantityInput(kAnalogueBase + 12, channelRow(12), "V"),
    quantityInput(kAnalogueBase + 13, channelRow(13), "V"),
    quantityInput(kAnalogueBase + 14, channelRow(14), "V"),
    quantityInput(kAnalogueBase + 15, channelRow(15), "V"),
    quantityInput(kAnalogueBase + 16, channelRow(16), "V"),
}};
// The table above writes out its analogue rows one by one, so the build stops here if the stream's
// number of rows changes.
static_assert(live::kAnalogueInputs == 16);

std::string trimmed(std::string_view text) {
    // isspace is undefined for negative arguments, and a byte above 127 is negative where char is
    // signed, hence the cast.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool endsWithCsv(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".csv";
}

}  // namespace

// The span refers to the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const InputSource> InputMap() {
    return kInputs;
}

std::optional<InputSource> FindInput(int channelNumber) {
    for (const InputSource& input : kInputs) {
        if (input.channelNumber == channelNumber) return input;
    }
    return std::nullopt;
}

// Horner's scheme, highest power first. With c = {0, 0, 2, 1} and x = 3 the brackets give 0, then
// 0 * 3 + 2 = 2, then 2 * 3 + 1 = 7.
double EvaluatePolynomial(const std::array<double, 4>& c, double x) {
    return ((c[0] * x + c[1]) * x + c[2]) * x + c[3];
}

std::string Channel::label() const {
    return name + " [" + units + "]";
}

// Sorts each record into one of two lists: with an input in the table it becomes a channel,
// without one it is noted in skipped with the reason. Only channels are merged by number; skipped
// records of the same number are listed each time.
ChannelSet MakeChannelSet(std::span<const config::ChannelRecord> records) {
    ChannelSet set;
    for (const config::ChannelRecord& record : records) {
        const int number = record.ChannelNumber;
        const std::optional<InputSource> input = FindInput(number);
        if (!input) {
            set.skipped.push_back({number, trimmed(record.ChannelName),
                                   number == 4 ? "the stream carries no GPS heading"
                                               : "no input of this number in the stream"});
            continue;
        }
        Channel channel;
        channel.number = number;
        channel.name = trimmed(record.ChannelName);
        channel.units = trimmed(record.ChannelUnits);
        channel.poly = record.PolyCoeffs;
        // A record can hold a number of decimals outside what the display shows: -1 becomes 0 and
        // 9 becomes 5.
        channel.decimals = std::clamp(record.DecimalPlaces, 0, 5);
        channel.highAlarm = record.HighAlarm;
        channel.lowAlarm = record.LowAlarm;
        channel.input = *input;
        // A CSV's native units naming the stream's own unit ("m/s" for GPS speed) take the
        // stream's values as they are; the configuration file holds no native units.
        const std::string native = trimmed(record.NativeInputUnits);
        // Only an input whose scale is not 1.0 needs this, which in the table is speed alone. With
        // native units "m/s" a sample of 10 m/s then enters the polynomial as 10 instead of 36,
        // which is what the record's coefficients were written for.
        if (input->kind == InputKind::Quantity && input->scale != 1.0 &&
            native == live::QuantityOf(input->quantity).unit) {
            channel.input.scale = 1.0;
            channel.input.nativeUnit = live::QuantityOf(input->quantity).unit;
        }
        // A repeated number overwrites the earlier channel where it stands, so numbers 3, 5, 3
        // give the order 3, 5 with the last record's contents under 3.
        const auto same = std::find_if(set.channels.begin(), set.channels.end(),
                                       [number](const Channel& c) { return c.number == number; });
        if (same != set.channels.end()) {
            *same = std::move(channel);
        } else {
            set.channels.push_back(std::move(channel));
        }
    }
    return set;
}

// Both formats end in MakeChannelSet, and ok is set only after that. The damaged flag marks
// content that could not be used; LoadChannelFile leaves it false when the file could not be read
// at all, so callers can tell the two failures apart.
LoadResult ParseChannelBytes(std::string_view bytes, bool csv, const std::string& name) {
    LoadResult result;
    if (csv) {
        const std::vector<config::ChannelRecord> records = config::ParseChannelFile(bytes);
        // The parser gives one all-zero record when no line was a channel line.
        const bool none = records.size() == 1 && records.front() == config::ChannelRecord{};
        if (records.empty() || none) {
            result.error = name + ": no channel line (14 comma-separated fields)";
            result.damaged = true;
            return result;
        }
        // The configuration tool's repairs, so that the channels read as a file built from
        // this CSV would: names cut to 8 characters, alarms and coefficients limited.
        config::ConfigTables tables;
        tables.ChannelTable = records;
        config::CheckAllChannels(tables);
        result.set = MakeChannelSet(tables.ChannelTable);
    } else {
        const std::optional<config::ConfigFileContents> contents = config::ReadConfigFile(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!contents) {
            result.error = name + ": " + std::string(config::kCorruptDataText);
            result.damaged = true;
            return result;
        }
        result.set = MakeChannelSet(contents->Channels);
    }
    result.ok = true;
    return result;
}

LoadResult LoadChannelFile(const std::filesystem::path& path) {
    const bool csv = endsWithCsv(path);
    // The extension is judged before reading because the two formats have different size limits.
    const fileio::ReadResult read = fileio::ReadFileBounded(
        path, csv ? config::kMaxDefaultFileSize : config::kMaxConfigFileSize);
    if (!read.ok()) {
        LoadResult result;
        result.error = read.message;
        return result;
    }
    return ParseChannelBytes(read.data, csv, "\"" + path.string() + "\"");
}

LoadResult LoadDefaultChannels(const std::vector<std::filesystem::path>& folders) {
    const std::filesystem::path path = config::FindDefaultFile(config::kChannelFileName, folders);
    LoadResult result = LoadChannelFile(path);
    if (result.ok) return result;
    // The reason must be copied before result is overwritten by the built-in file's load; it comes
    // back in the note. This path is taken for a damaged file as well as for one that cannot be
    // read.
    const std::string reason = result.error;
    result = ParseChannelBytes(config::BuiltInDefaultFile(config::kChannelFileName), true,
                               std::string(config::kChannelFileName));
    result.note = reason + "; the built-in " + std::string(config::kChannelFileName) + " was used";
    return result;
}

Series InputSeries(const session::Session& session, const InputSource& input) {
    Series out;
    const session::SeriesView view = session.series(input.quantity);
    // The times are copied, so the series does not depend on the session once it is returned.
    out.time.assign(view.time.begin(), view.time.end());
    out.values.resize(view.size());
    // Only the times of the beacon's messages matter here; their values are not read.
    if (input.kind == InputKind::SinceLapBeacon) {
        const auto starts = session.lapStarts();
        for (std::size_t i = 0; i < view.size(); ++i) {
            const int lap = session.lapAt(out.time[i]);
            // Laps count from 1, so lap n starts at starts[n - 1]. With starts at 10 and 95 s, a
            // sample of lap 2 at 100 s gives 100 - 95 = 5 s. Lap 0 has no start to subtract, hence
            // the NaN.
            out.values[i] =
                lap <= 0 ? std::nan("") : out.time[i] - starts[static_cast<std::size_t>(lap - 1)];
        }
        return out;
    }
    for (std::size_t i = 0; i < view.size(); ++i) out.values[i] = view.value(i) * input.scale;
    return out;
}

Series Evaluate(const session::Session& session, const Channel& channel) {
    Series out = InputSeries(session, channel.input);
    // A NaN input stays NaN through the polynomial, even with zero coefficients, so gaps survive
    // into the result.
    for (double& value : out.values) value = EvaluatePolynomial(channel.poly, value);
    return out;
}

std::vector<AlarmCrossing> AlarmCrossings(const Series& series, double highAlarm, double lowAlarm,
                                          const session::Session* session) {
    return AlarmCrossings(series.time, series.values, highAlarm, lowAlarm, session);
}

// Two flags remember whether the previous usable sample was beyond each limit, and only the step
// from inside to beyond is recorded. With a high alarm of 5 the values 4, 6, 7, 5, 6 give two
// crossings, at the second and fifth samples, because 5 itself is not above 5.
std::vector<AlarmCrossing> AlarmCrossings(std::span<const double> time,
                                          std::span<const double> values, double highAlarm,
                                          double lowAlarm, const session::Session* session) {
    std::vector<AlarmCrossing> out;
    if (highAlarm == lowAlarm) return out;  // no alarm set
    bool high = false;
    bool low = false;
    const std::size_t n = std::min(time.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double value = values[i];
        // Skipped before the flags are touched, so a gap does not split an alarm: 6, NaN, 7 over a
        // limit of 5 is one crossing.
        if (std::isnan(value)) continue;
        const double t = time[i];
        const int lap = session != nullptr ? session->lapAt(t) : 0;
        if (value > highAlarm) {
            if (!high) out.push_back({AlarmKind::High, t, lap, value});
            high = true;
        } else {
            high = false;
        }
        if (value < lowAlarm) {
            if (!low) out.push_back({AlarmKind::Low, t, lap, value});
            low = true;
        } else {
            low = false;
        }
    }
    return out;
}

// The columns refer to the samples held in this set, so it has to outlive them and its series must
// not be changed while they are in use.
std::vector<session::ExtraColumn> EvaluatedSet::wideColumns() const {
    std::vector<session::ExtraColumn> columns;
    columns.reserve(channels.size());
    for (std::size_t i = 0; i < channels.size() && i < series.size(); ++i) {
        columns.push_back({channels[i].label(), series[i].time, series[i].values});
    }
    return columns;
}

// Channels and series share their indices, which wideColumns relies on to pair a label with its
// samples.
EvaluatedSet EvaluateAll(const session::Session& session, const ChannelSet& set) {
    EvaluatedSet out;
    out.channels = set.channels;
    out.series.reserve(set.channels.size());
    for (const Channel& channel : set.channels) out.series.push_back(Evaluate(session, channel));
    return out;
}

}  // namespace engineering
