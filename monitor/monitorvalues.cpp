// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/monitorvalues.h"

#include "session/session.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace monitor {

namespace {

using live::Quantity;

// Turns decoded messages into the numbers and texts the monitor shows. RouteMessage hands analogue
// readings back to its caller, to be stepped with AnalogueStep, and puts the other shown
// quantities into the tick's slots, which MergeTick then blends into the shown values.
// kSlotQuantities ties slots to quantities in both directions, so routing, decimals and lookups
// all follow its order. ShownValue and the text functions read the resulting MonitorState, whose
// flags decide whether there is a number to show.
constexpr int kChannelOfFirstRow = 29;    // "Channel 1 [V]" is channel number 29
constexpr const char* kNotShown = "n/a";  // a label before its first value

// The quantity each shown slot 8..23 holds (DataOutputLbl(s) shows kSlotQuantities[s - 8]).
constexpr std::array<Quantity, kLastShownSlot - kFirstShownSlot + 1> kSlotQuantities = {
    Quantity::LateralAcceleration,  // 8
    Quantity::LongitudinalAcceleration,
    Quantity::Longitude,  // 10
    Quantity::Latitude,
    Quantity::PositionalAccuracy,
    Quantity::PositionX,
    Quantity::PositionY,
    Quantity::Speed,  // 15
    Quantity::SpeedAccuracy,
    Quantity::TimePulse,
    Quantity::LapBeacon,
    Quantity::Frequency2,  // 19: the frequency slot is the type code plus 5
    Quantity::Frequency3,
    Quantity::Frequency4,
    Quantity::Frequency1,
    Quantity::RpmInput,  // 23
};

// A linear search, constexpr so that the two slot constants below are fixed at compile time. Speed
// is entry 7, so its slot is 8 + 7 = 15. Code that indexes an array with the result must rule out
// -1 first or pass a quantity from the table.
constexpr int slotOf(Quantity quantity) {
    for (std::size_t i = 0; i < kSlotQuantities.size(); ++i) {
        if (kSlotQuantities[i] == quantity) return kFirstShownSlot + static_cast<int>(i);
    }
    return -1;
}

// Shown as the latest value, never smoothed: on/off states.
constexpr int kTimePulseSlot = slotOf(Quantity::TimePulse);
constexpr int kLapBeaconSlot = slotOf(Quantity::LapBeacon);

// Channel1's table entry sets the format of all the analogue labels.
int analogueDecimals() {
    return live::QuantityOf(Quantity::Channel1).decimals;
}

}  // namespace

int SlotOf(live::Quantity quantity) {
    return slotOf(quantity);
}

std::optional<live::Quantity> QuantityOfSlot(int slot) {
    if (slot < kFirstShownSlot || slot > kLastShownSlot) return std::nullopt;
    return kSlotQuantities[static_cast<std::size_t>(slot - kFirstShownSlot)];
}

// `slot` must be within 0..24, as neither access is checked. A second value for a slot in the same
// tick replaces the first, so MergeTick sees the later one.
void TickValues::set(int slot, double value) {
    const auto index = static_cast<std::size_t>(slot);
    values[index] = static_cast<float>(value);  // nearest 32-bit float
    received[index] = true;
}

void GpsCoord_FractDegree(double Latitude, double Longitude, double LatitudeOrigin,
                          double LongitudeOrigin, double& x, double& y) {
    // One projection for every program: the session's.
    session::GpsCoord_FractDegree(Latitude, Longitude, LatitudeOrigin, LongitudeOrigin, x, y);
}

int FindAnalogueChannel(int AnalgChan) {
    const int row = live::AnalogueChannelRow(AnalgChan);
    // Rows count from 1: type 27 is row 1, giving 1 - 1 + 29 = 29, and type 20 is row 8, giving
    // 36.
    return row > 0 ? row - 1 + kChannelOfFirstRow : -1;
}

AnalogueReading RouteMessage(const live::LiveMessage& message, TickValues& tick, GpsState& gps) {
    const auto& v = message.Values;
    const int channel = FindAnalogueChannel(message.TypeCode);
    // Channels start at 29, so the test separates them from -1, and channel 29 becomes label 0.
    // Returning here leaves `tick` and `gps` unchanged.
    if (channel > 0) return {channel - kChannelOfFirstRow, v[0]};

    // Every shown quantity this type carries goes to its slot.
    for (const Quantity quantity : kSlotQuantities) {
        const live::QuantityInfo& info = live::QuantityOf(quantity);
        // A negative index must be skipped before the cast below, which would turn it into a huge
        // one. One message can fill several slots: type 8 fills 8 and 9.
        if (info.typeCode != message.TypeCode || info.valueIndex < 0) continue;
        tick.set(slotOf(quantity), v[static_cast<std::size_t>(info.valueIndex)]);
    }
    if (message.TypeCode == live::code(live::MessageType::GpsPosition)) {
        const live::QuantityInfo& longitude = live::QuantityOf(Quantity::Longitude);
        const live::QuantityInfo& latitude = live::QuantityOf(Quantity::Latitude);
        gps.LastLongitude = v[static_cast<std::size_t>(longitude.valueIndex)];
        gps.LastLatitude = v[static_cast<std::size_t>(latitude.valueIndex)];
        double x = 0.0;
        double y = 0.0;
        // Until ResetOrigin runs the origin is 0, 0, so a latitude of 52 gives a y above 5.7
        // million metres.
        GpsCoord_FractDegree(gps.LastLatitude, gps.LastLongitude, gps.OriginLatitude,
                             gps.OriginLongitude, x, y);
        tick.set(slotOf(Quantity::PositionX), x);
        tick.set(slotOf(Quantity::PositionY), y);
    }
    return {};
}

void MergeTick(SlotValues& monitorValues, const TickValues& tick, bool filterOn) {
    for (std::size_t s = 0; s < monitorValues.size(); ++s) {
        const float current = tick.received[s] ? tick.values[s] : monitorValues[s];
        const int slot = static_cast<int>(s);
        if (filterOn && slot != kTimePulseSlot && slot != kLapBeaconSlot) {
            // Shown 10 and received 20 give 0.9 x 10 + 0.1 x 20 = 11. Slots start at 0, so a first
            // value of 20 shows as 2.
            const double smoothed = kSmoothingWeight * static_cast<double>(monitorValues[s]) +
                                    kNewValueWeight * static_cast<double>(current);
            monitorValues[s] = static_cast<float>(smoothed);
        } else {
            monitorValues[s] = current;
        }
    }
}

void ResetOrigin(GpsState& gps, SlotValues& monitorValues) {
    gps.OriginLongitude = gps.LastLongitude;
    gps.OriginLatitude = gps.LastLatitude;
    // Without this the old offsets would stay on show until the next position, and the filter
    // would blend them into the new ones.
    monitorValues[static_cast<std::size_t>(slotOf(Quantity::PositionX))] = 0.0F;
    monitorValues[static_cast<std::size_t>(slotOf(Quantity::PositionY))] = 0.0F;
}

int SlotDecimals(int slot) {
    const std::optional<Quantity> quantity = QuantityOfSlot(slot);
    return quantity ? live::QuantityOf(*quantity).decimals : 3;
}

std::string FormatValue(double value, int decimals) {
    if (!std::isfinite(value)) return "n/a";
    char text[400];  // enough for any finite double in fixed notation
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // A finite double has at most 309 digits before the point, so sign, point and 7 decimals make
    // 318 characters; a far larger `decimals` could overrun the buffer and end here.
    if (result.ec != std::errc()) return "n/a";
    std::string shown(text, result.ptr);
    // -0.4 with no decimals prints as "-0" and loses its sign; "-0.001" contains a 1 and keeps it.
    if (!shown.empty() && shown.front() == '-' &&
        shown.find_first_not_of("-0.") == std::string::npos) {
        shown.erase(0, 1);  // "-0.000": the value rounds to zero
    }
    return shown;
}

std::string FormatSlot(int slot, float value) {
    return FormatValue(static_cast<double>(value), SlotDecimals(slot));
}

double ReadShownNumber(std::string_view text) {
    double value = 0.0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Parsing stops at the first character that does not fit, so "12abc" gives 12. The finite test
    // is needed because from_chars also accepts "inf" and "nan".
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

double AnalogueStep(double shown, double volts, bool filterOn) {
    // From 0 with a steady 2.5 the filter gives 0.25, then 0.475. A non-finite result is formatted
    // as "n/a" and reads back as 0, so it does not stay in the state.
    const double next = filterOn ? kSmoothingWeight * shown + kNewValueWeight * volts : volts;
    // Held as the label reads back: the smoothing's state is the three-decimal text.
    return ReadShownNumber(FormatValue(next, analogueDecimals()));
}

std::string AnalogueUpdate(std::string_view shownText, double volts, bool filterOn) {
    return FormatValue(AnalogueStep(ReadShownNumber(shownText), volts, filterOn),
                       analogueDecimals());
}

std::string SlotText(const MonitorState& state, int slot) {
    // One flag covers all slots: after the first merged tick, a slot without a message shows zero
    // instead of "n/a".
    if (!state.slotsShown) return kNotShown;
    return FormatSlot(slot, state.values[static_cast<std::size_t>(slot)]);
}

std::string AnalogueText(const MonitorState& state, int k) {
    const auto index = static_cast<std::size_t>(k);
    if (!state.analogueShown[index]) return kNotShown;
    return FormatValue(state.analogue[index], analogueDecimals());
}

bool ShownValue(const MonitorState& state, live::Quantity quantity, double& value) {
    const int q = static_cast<int>(quantity);
    const int channel1 = static_cast<int>(live::Quantity::Channel1);
    // Relies on the analogue quantities standing last in the enum and in channel order: Channel1 +
    // 3 reads analogue[3].
    if (q >= channel1) {
        const auto k = static_cast<std::size_t>(q - channel1);
        if (!state.analogueShown[k]) return false;
        value = state.analogue[k];
        return true;
    }
    // A slot label shows 0 for a quantity whose message never came: that 0 is no value.
    const int slot = SlotOf(quantity);
    // The sign of `slot` is tested before it is used as an index.
    if (!state.slotsShown || slot < 0 || !state.slotReceived[static_cast<std::size_t>(slot)]) {
        return false;
    }
    // Position comes from the GPS state's doubles because a slot's 32-bit float loses the last
    // decimals: 51.1234567 would read 51.1234550.
    if (quantity == live::Quantity::Longitude) {
        value = state.gps.LastLongitude;
    } else if (quantity == live::Quantity::Latitude) {
        value = state.gps.LastLatitude;
    } else {
        value = static_cast<double>(state.values[static_cast<std::size_t>(slot)]);
    }
    return true;
}

}  // namespace monitor
