/*
 * Turns decoded messages into the values a monitor shows, and those values into text. RouteMessage
 * sorts a message into the slots of a TickValues and keeps the latest position in GpsState;
 * MergeTick then folds the finished tick into the shown values, so it must run after the tick's
 * messages are routed. Analogue readings bypass the slots: RouteMessage hands them back to its
 * caller, and AnalogueUpdate smooths them against the text already shown. FormatValue makes the
 * text on both paths.
 */
#include "live_ui/monitorvalues.h"

#include <charconv>
#include <cmath>

namespace monitor {

namespace {

constexpr double kPi = 3.141592654;         // as the unit's software has always used it
constexpr double kEarthRadius = 6379137.0;  // metres
constexpr int kTimePulseSlot = 17;
constexpr int kLapBeaconSlot = 18;

constexpr double radians(double degrees) {
    return degrees * 2.0 * kPi / 360.0;
}

}  // namespace

// A later message of the same tick replaces the earlier value. The slot must be a valid index, as
// no range check is made here.
void TickValues::set(int slot, double value) {
    const auto index = static_cast<std::size_t>(slot);
    values[index] = static_cast<float>(value);  // nearest 32-bit float
    received[index] = true;
}

// Flat-earth offset from the origin in metres, x to the east and y to the north. East-west
// distance shrinks with the cosine of the current latitude: 0.001 degree is about 111.34 m in y,
// but at latitude 60 only about 55.67 m in x.
void GpsCoord_FractDegree(double Latitude, double Longitude, double LatitudeOrigin,
                          double LongitudeOrigin, double& x, double& y) {
    const double c = std::cos(radians(Latitude));
    x = (radians(Longitude) - radians(LongitudeOrigin)) * kEarthRadius * c;
    y = (radians(Latitude) - radians(LatitudeOrigin)) * kEarthRadius;
}

int FindAnalogueChannel(int AnalgChan) {
    // Type codes 20..35 in the order the unit sends them, against the channel rows they feed.
    static constexpr std::array<int, 16> kChannel = {36, 34, 35, 33, 32, 30, 31, 29,
                                                     44, 42, 43, 41, 40, 38, 39, 37};
    if (AnalgChan < 20 || AnalgChan > 35) return -1;
    return kChannel[static_cast<std::size_t>(AnalgChan - 20)];
}

AnalogueReading RouteMessage(const live::LiveMessage& message, TickValues& tick, GpsState& gps) {
    const auto& v = message.Values;
    switch (message.TypeCode) {
        case 8:  // accelerations: lateral, longitudinal
            tick.set(8, v[0]);
            tick.set(9, v[1]);
            break;
        case 10: {  // GPS position: longitude, latitude, accuracy
            tick.set(10, v[0]);
            tick.set(11, v[1]);
            tick.set(12, v[2]);
            // Kept beyond the tick, so that ResetOrigin can make the latest position the origin at
            // a later moment.
            gps.LastLongitude = v[0];
            gps.LastLatitude = v[1];
            double x = 0.0;
            double y = 0.0;
            GpsCoord_FractDegree(gps.LastLatitude, gps.LastLongitude, gps.OriginLatitude,
                                 gps.OriginLongitude, x, y);
            tick.set(13, x);
            tick.set(14, y);
            break;
        }
        case 11:  // GPS speed and its accuracy
            tick.set(15, v[0]);
            tick.set(16, v[1]);
            break;
        case 13:
            tick.set(kTimePulseSlot, v[0]);
            break;
        case 12:
            tick.set(kLapBeaconSlot, v[0]);
            break;
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:  // frequency inputs and the RPM input: slot = type + 5
            tick.set(message.TypeCode + 5, v[0]);
            break;
        default: {
            const int channel = FindAnalogueChannel(message.TypeCode);
            // Rows 29..44 become labels 0..15: type 20 feeds row 36, so label 7, and type 27 feeds
            // row 29, so label 0. The test drops the -1 of an unknown type.
            if (channel > 0) return {channel - 29, v[0]};
            break;
        }
    }
    return {};
}

void MergeTick(SlotValues& monitorValues, const TickValues& tick, bool filterOn) {
    for (std::size_t s = 0; s < monitorValues.size(); ++s) {
        // A slot without a message this tick is merged with its own shown value.
        const float current = tick.received[s] ? tick.values[s] : monitorValues[s];
        const int slot = static_cast<int>(s);
        // The time pulse and lap beacon slots take their new value whole even with the filter on;
        // a weighted mean would show numbers that were never sent.
        if (filterOn && slot != kTimePulseSlot && slot != kLapBeaconSlot) {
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
    // The offsets read zero at once, without waiting for the next position message to be measured
    // from the new origin.
    monitorValues[13] = 0.0F;
    monitorValues[14] = 0.0F;
}

int SlotDecimals(int slot) {
    if (slot == 10 || slot == 11) return 7;
    // Slots 17..22 show whole numbers; slot 23, fed by type 18, falls through to three decimals.
    if (slot >= 17 && slot <= 22) return 0;
    return 3;
}

std::string FormatValue(double value, int decimals) {
    if (!std::isfinite(value)) return "n/a";
    char text[400];  // enough for any finite double in fixed notation
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "n/a";
    std::string shown(text, result.ptr);
    // With three decimals -0.0004 comes out as "-0.000" and loses its sign, while "-0.001" holds a
    // digit other than zero and keeps it.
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
    // Text that is no number, such as the "n/a" of FormatValue, counts as zero.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

std::string AnalogueUpdate(std::string_view shownText, double volts, bool filterOn) {
    if (!filterOn) return FormatValue(volts, 3);
    // The label's text is the memory of this filter, so each step starts from a value already
    // rounded to three decimals.
    const double shown = ReadShownNumber(shownText);
    return FormatValue(kSmoothingWeight * shown + kNewValueWeight * volts, 3);
}

}  // namespace monitor
