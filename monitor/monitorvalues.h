// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's values without the window: where each decoded message goes, the merge of one
// tick into the shown values, smoothing, number formats, the GPS position and the analogue
// channel map. The window reads the port, calls these and writes the labels.

#include "live/messagetypes.h"
#include "live/protocol.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace monitor {

inline constexpr int kSlotCount = 25;  // slots 0..24; only 8..23 have a label
inline constexpr int kFirstShownSlot = 8;
inline constexpr int kLastShownSlot = 23;
inline constexpr int kAnalogueCount = live::kAnalogueInputs;  // DataAnal(0..15)
inline constexpr int kTickThreshold = 80;  // a tick reads the port only once this many bytes wait
inline constexpr double kSmoothingWeight = 0.9;  // weight of the value shown so far
inline constexpr double kNewValueWeight = 0.1;   // weight of the new value (not 1 - 0.9)

// MonitorValues: slot s is the value of DataOutputLbl(s), after smoothing, as a 32-bit float.
using SlotValues = std::array<float, kSlotCount>;

// The slot (8..23) that shows a quantity; -1 for the analogue channels, which have no slot.
[[nodiscard]] int SlotOf(live::Quantity quantity);
// The quantity slot 8..23 shows; nothing for the slots without a label.
[[nodiscard]] std::optional<live::Quantity> QuantityOfSlot(int slot);

// The values one tick received. `received` tells a real value apart from "no message this
// tick", so that any value, -1.0 g included, is shown.
struct TickValues {
    SlotValues values{};
    std::array<bool, kSlotCount> received{};

    void set(int slot, double value);
};

// The GPS position state of the window, fractional degrees, all 0 when the window loads.
struct GpsState {
    double LastLongitude = 0.0;
    double LastLatitude = 0.0;
    double OriginLongitude = 0.0;  // changed only by "Reset Origin"
    double OriginLatitude = 0.0;
};

// Metres east (x) and north (y) of the origin on a sphere of radius 6379137 m, with the cosine
// of the current latitude (not the origin's). Pi is taken as 3.141592654.
void GpsCoord_FractDegree(double Latitude, double Longitude, double LatitudeOrigin,
                          double LongitudeOrigin, double& x, double& y);

// Channel number (29..44, the row caption's number plus 28) of analogue message type 20..35;
// -1 for any other code. The label is DataAnal(channel - 29).
[[nodiscard]] int FindAnalogueChannel(int AnalgChan);

// An analogue reading to be written at once into DataAnal(label).
struct AnalogueReading {
    int label = -1;  // -1: the message was not an analogue input
    double volts = 0.0;
};

// Routes one decoded message into `tick` (and, for a GPS position, `gps` and slots 13 and 14).
// Analogue messages (20..35) do not pass through the slots: they come back to be written at
// once. Types 9, 19, -1 and any other code change nothing.
[[nodiscard]] AnalogueReading RouteMessage(const live::LiveMessage& message, TickValues& tick,
                                           GpsState& gps);

// Merge and smooth: a slot that received nothing this tick takes its shown value; with the
// filter on every slot but the time pulse (17) and lap beacon (18) moves a tenth of the way from
// its shown value to the tick's value, in double precision, stored as a 32-bit float; with the
// filter off the tick's values are shown as they are.
void MergeTick(SlotValues& monitorValues, const TickValues& tick, bool filterOn);

// "Reset Origin": the origin becomes the last position received; Position X and Y go on from 0.
void ResetOrigin(GpsState& gps, SlotValues& monitorValues);

// Number of decimals of slot s, as the quantity table gives them: 7 for longitude and latitude,
// 0 for the time pulse, lap beacon and frequency inputs, 3 for everything else.
[[nodiscard]] int SlotDecimals(int slot);

// Fixed-point text with a full stop whatever the locale, rounded to `decimals`; a value that
// rounds to zero has no minus sign. Non-finite values show as "n/a".
[[nodiscard]] std::string FormatValue(double value, int decimals);
[[nodiscard]] std::string FormatSlot(int slot, float value);

// The number at the start of a text written by FormatValue; 0 when the text does not begin with
// one ("n/a" reads as 0).
[[nodiscard]] double ReadShownNumber(std::string_view text);

// The analogue update for one message: with the filter on, 0.9 x the value shown plus 0.1 x
// `volts`; otherwise `volts`; rounded to the three decimals the label shows. The filtered state
// is the shown value, so a steady input is approached until a tenth of the gap rounds away.
[[nodiscard]] double AnalogueStep(double shown, double volts, bool filterOn);
// The same on the label's text: "n/a" reads as 0; the result is in the format "0.000".
[[nodiscard]] std::string AnalogueUpdate(std::string_view shownText, double volts, bool filterOn);

// Everything the monitor window shows, as numbers: what a recorder or a plot reads.
struct MonitorState {
    SlotValues values{};  // MonitorValues, after smoothing
    // The value each DataAnal(k) shows, rounded to its three decimals; meaningful once
    // analogueShown[k] (before its first message the label reads "n/a").
    std::array<double, kAnalogueCount> analogue{};
    std::array<bool, kAnalogueCount> analogueShown{};
    bool slotsShown = false;  // a tick with data has been merged: the slot labels show numbers
    // The slots that have received a message since the window opened. A slot label shows 0 for
    // a quantity whose message never came; these tell such a 0 from a value received.
    std::array<bool, kSlotCount> slotReceived{};
    GpsState gps;
};

// What one tick brought: the slots and analogue channels that received a message. With the
// filter on every smoothed slot may move in a tick, received or not.
struct TickChange {
    std::array<bool, kSlotCount> slotReceived{};
    std::array<bool, kAnalogueCount> analogueReceived{};
};

// The value the monitor shows for `quantity` (the analogue label's rounded volts, a slot's
// smoothed value, longitude and latitude as received); false while it shows none yet, and for a
// slot whose message has never come (its label shows 0).
[[nodiscard]] bool ShownValue(const MonitorState& state, live::Quantity quantity, double& value);

// The text of DataOutputLbl(slot) or of DataAnal(k) for a state.
[[nodiscard]] std::string SlotText(const MonitorState& state, int slot);
[[nodiscard]] std::string AnalogueText(const MonitorState& state, int k);

}  // namespace monitor
