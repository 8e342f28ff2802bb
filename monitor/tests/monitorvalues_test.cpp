// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's values without a window: formats, read-back, merge and smoothing, the GPS
// position, the analogue channel map and update, and the routing of a stream cut anywhere.
#include "monitor/monitorvalues.h"
#include "live/encoder.h"
#include "monitor/monitormodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace monitor {
namespace {

TEST(Formats, FullStopFixedDecimalsAndNoNegativeZero) {
    const struct {
        double value;
        int decimals;
        const char* shown;
    } cases[] = {
        {1.0, 3, "1.000"},
        {-1.0, 3, "-1.000"},
        {0.25, 3, "0.250"},
        {1234.5678, 3, "1234.568"},
        {-0.0004, 3, "0.000"},  // rounds to zero: no minus sign
        {-0.0, 3, "0.000"},
        {-0.4, 0, "0"},
        {999.6, 0, "1000"},
        {-214.7483648, 7, "-214.7483648"},
        {5724012.25, 3, "5724012.250"},
        {-1e-9, 7, "0.0000000"},
        {std::nan(""), 3, "n/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatValue(c.value, c.decimals), c.shown) << c.value << " / " << c.decimals;
    }
}

TEST(Formats, SlotsUseTheirPatternOnTheThirtyTwoBitValue) {
    // 51.1234567 held as a 32-bit float is 51.12345504...
    EXPECT_EQ(FormatSlot(11, static_cast<float>(51.1234567)), "51.1234550");
    EXPECT_EQ(FormatSlot(10, 0.0F), "0.0000000");
    for (int s = 17; s <= 22; ++s) EXPECT_EQ(FormatSlot(s, 1.0F), "1") << s;
    for (int s : {8, 9, 12, 13, 14, 15, 16, 23}) EXPECT_EQ(FormatSlot(s, 0.0F), "0.000") << s;
}

TEST(Formats, ReadBackReadsWhatIsWritten) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"n/a", 0.0},     {"", 0.0},          {"0.475", 0.475},
                 {"-1.000", -1.0}, {"65.535", 65.535}, {"12abc", 12.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ReadShownNumber(c.text), c.value) << c.text;
    for (double v : {0.001, 2.5, 33.024, 65.535, -3.25}) {
        EXPECT_EQ(FormatValue(ReadShownNumber(FormatValue(v, 3)), 3), FormatValue(v, 3));
    }
}

TEST(Analogue, SmoothedAgainstTheShownText) {
    std::string shown = "n/a";
    shown = AnalogueUpdate(shown, 2.5, true);
    EXPECT_EQ(shown, "0.250");
    shown = AnalogueUpdate(shown, 2.5, true);
    EXPECT_EQ(shown, "0.475");
    // A steady input is approached until a tenth of the gap rounds away, short of the input.
    for (int i = 0; i < 200; ++i) shown = AnalogueUpdate(shown, 2.5, true);
    const double settled = ReadShownNumber(shown);
    EXPECT_LT(settled, 2.5);
    EXPECT_GE(settled, 2.495);
    EXPECT_EQ(AnalogueUpdate(shown, 2.5, true), shown);
    // Unfiltered: the value itself, rounded to three decimals.
    EXPECT_EQ(AnalogueUpdate("0.475", 33.0244, false), "33.024");
    EXPECT_EQ(AnalogueUpdate("n/a", 0.0, false), "0.000");
}

TEST(Analogue, ChannelMap) {
    // Type code -> row caption number (channel = 28 + row number, label = channel - 29).
    const int rowOfType[16] = {8, 6, 7, 5, 4, 2, 3, 1, 16, 14, 15, 13, 12, 10, 11, 9};
    for (int type = 20; type <= 35; ++type) {
        EXPECT_EQ(FindAnalogueChannel(type), 28 + rowOfType[type - 20]) << type;
    }
    for (int type : {-1, 0, 8, 18, 19, 36, 255}) EXPECT_EQ(FindAnalogueChannel(type), -1) << type;
}

TEST(Gps, PositionFromTheOrigin) {
    double x = 0.0;
    double y = 0.0;
    GpsCoord_FractDegree(52.001, -0.999, 52.0, -1.0, x, y);
    EXPECT_EQ(FormatValue(x, 3), "68.544");
    EXPECT_EQ(FormatValue(y, 3), "111.337");
    // x grows with longitude, y with latitude; the origin's latitude does not scale x.
    GpsCoord_FractDegree(51.5, 0.0, 0.0, 0.0, x, y);
    EXPECT_GT(y, 5.7e6);
    EXPECT_EQ(x, 0.0);
}

live::LiveMessage message(int type, std::initializer_list<double> values) {
    live::LiveMessage m;
    m.TypeCode = type;
    m.Length = 1;
    std::size_t i = 0;
    for (double v : values) m.Values[i++] = v;
    m.ValueCount = static_cast<std::int32_t>(values.size());
    return m;
}

TEST(Routing, EachTypeToItsSlots) {
    TickValues tick;
    GpsState gps;
    EXPECT_EQ(RouteMessage(message(8, {-1.0, 0.5}), tick, gps).label, -1);
    for (int type = 14; type <= 18; ++type) {
        (void)RouteMessage(message(type, {100.0 + type}), tick, gps);
    }
    (void)RouteMessage(message(12, {1.0}), tick, gps);
    (void)RouteMessage(message(13, {0.0}), tick, gps);
    (void)RouteMessage(message(11, {12.34, 0.5}), tick, gps);
    EXPECT_EQ(tick.values[8], -1.0F);
    EXPECT_EQ(tick.values[9], 0.5F);
    EXPECT_EQ(tick.values[22], 117.0F);  // type 17: Frequency 1
    EXPECT_EQ(tick.values[23], 118.0F);  // type 18: RPM input
    EXPECT_EQ(tick.values[18], 1.0F);
    EXPECT_TRUE(tick.received[17]);
    EXPECT_EQ(tick.values[15], 12.34F);

    const AnalogueReading reading = RouteMessage(message(27, {2.5}), tick, gps);
    EXPECT_EQ(reading.label, 0);
    EXPECT_EQ(reading.volts, 2.5);

    TickValues untouched;
    for (int type : {9, 19, -1, 7, 36}) {
        EXPECT_EQ(RouteMessage(message(type, {1.0}), untouched, gps).label, -1);
    }
    for (bool received : untouched.received) EXPECT_FALSE(received);
}

TEST(Merge, UnfilteredShowsEveryReceivedValueAndKeepsTheRest) {
    SlotValues shown{};
    shown[9] = 0.75F;
    TickValues tick;
    tick.set(8, -1.0);  // a real -1 g, once mistaken for "no new value"
    MergeTick(shown, tick, false);
    EXPECT_EQ(shown[8], -1.0F);
    EXPECT_EQ(shown[9], 0.75F);  // nothing received: unchanged
}

TEST(Merge, FilteredMovesATenthOfTheGapExceptTimePulseAndLapBeacon) {
    SlotValues shown{};
    shown[15] = 10.0F;
    shown[16] = 4.0F;
    TickValues tick;
    tick.set(15, 20.0);
    tick.set(17, 1.0);
    tick.set(18, 1.0);
    MergeTick(shown, tick, true);
    EXPECT_EQ(shown[15], static_cast<float>(0.9 * 10.0 + 0.1 * 20.0));
    EXPECT_EQ(shown[16], 4.0F);  // nothing received: smoothed with itself
    EXPECT_EQ(shown[17], 1.0F);
    EXPECT_EQ(shown[18], 1.0F);
}

TEST(Origin, ResetTakesTheLastPositionAndZeroesXAndY) {
    GpsState gps;
    SlotValues shown{};
    TickValues tick;
    (void)RouteMessage(message(10, {-1.0, 52.0, 2.5}), tick, gps);
    MergeTick(shown, tick, false);
    EXPECT_GT(shown[14], 5.7e6F);
    ResetOrigin(gps, shown);
    EXPECT_EQ(gps.OriginLatitude, 52.0);
    EXPECT_EQ(gps.OriginLongitude, -1.0);
    EXPECT_EQ(shown[13], 0.0F);
    EXPECT_EQ(shown[14], 0.0F);
    EXPECT_EQ(shown[11], 52.0F);  // latitude unchanged
}

// The same stream fed in two pieces cut at every point gives the same values as in one piece:
// a message cut by the end of one read is completed by the next.
TEST(Model, StreamCutAtAnyPointGivesTheSameValues) {
    live::ByteVector stream;
    live::EncodeCount(stream, 7);
    live::EncodeGpsPosition(stream, -0.999, 52.001, 1.5);
    live::EncodeAccelerations(stream, -1.0, 0.25);
    live::EncodeAnalogue(stream, 27, 2.5);
    live::EncodeFrequency(stream, 17, 1000.0);
    live::EncodeBlock(stream, std::vector<std::uint8_t>(30, 0x0A));
    live::EncodeAnalogue(stream, 27, 2.5);

    const auto run = [&](std::size_t cut) {
        MonitorModel model;
        std::vector<std::pair<int, double>> analogue;
        const auto onAnalogue = [&](int label, double volts) {
            analogue.emplace_back(label, volts);
        };
        const live::ByteSpan all(stream);
        model.absorb(all.first(cut), false, onAnalogue);
        model.absorb(all.subspan(cut), false, onAnalogue);
        return std::pair(model.values(), analogue);
    };
    const auto whole = run(stream.size());
    EXPECT_EQ(whole.first[8], -1.0F);
    EXPECT_EQ(whole.first[11], static_cast<float>(52.001));
    EXPECT_EQ(whole.second.size(), 2U);
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        const auto pieces = run(cut);
        EXPECT_EQ(pieces.first, whole.first) << "cut at " << cut;
        EXPECT_EQ(pieces.second, whole.second) << "cut at " << cut;
    }
}

// The model holds what every label shows: the analogue channels as their three-decimal value
// (so smoothing gives the same texts as on the label), and which values a tick received.
TEST(Model, HoldsTheShownValuesAndReportsWhatEachTickReceived) {
    MonitorModel model;
    for (int s = kFirstShownSlot; s <= kLastShownSlot; ++s) {
        EXPECT_EQ(SlotText(model.state(), s), "n/a") << s;
    }
    for (int k = 0; k < kAnalogueCount; ++k) EXPECT_EQ(AnalogueText(model.state(), k), "n/a");

    live::ByteVector stream;
    live::EncodeAnalogue(stream, live::AnalogueTypeCode(1), 2.5);
    live::EncodeGpsSpeed(stream, 12.34, 0.5);
    TickChange change = model.absorb(stream, true);
    EXPECT_TRUE(change.analogueReceived[0]);
    EXPECT_FALSE(change.analogueReceived[1]);
    EXPECT_TRUE(change.slotReceived[static_cast<std::size_t>(SlotOf(live::Quantity::Speed))]);
    EXPECT_FALSE(change.slotReceived[8]);
    EXPECT_EQ(model.state().analogue[0], 0.25);
    EXPECT_EQ(AnalogueText(model.state(), 0), "0.250");
    EXPECT_EQ(AnalogueText(model.state(), 1), "n/a");  // no message yet
    EXPECT_EQ(SlotText(model.state(), 8), "0.000");    // every slot shows once a tick merged

    // Two messages in one tick: two steps, each from the three-decimal value, as the label did.
    std::string shown = "0.250";
    stream.clear();
    for (int i = 0; i < 30; ++i) {
        live::EncodeAnalogue(stream, live::AnalogueTypeCode(1), 2.5);
        shown = AnalogueUpdate(shown, 2.5, true);
    }
    change = model.absorb(stream, true);
    EXPECT_EQ(AnalogueText(model.state(), 0), shown);
    EXPECT_EQ(model.state().analogue[0], ReadShownNumber(shown));
    EXPECT_FALSE(change.slotReceived[static_cast<std::size_t>(SlotOf(live::Quantity::Speed))]);
}

TEST(Slots, EveryShownSlotHoldsTheQuantityOfItsRow) {
    for (int s = 0; s < kSlotCount; ++s) {
        const std::optional<live::Quantity> quantity = QuantityOfSlot(s);
        EXPECT_EQ(quantity.has_value(), s >= kFirstShownSlot && s <= kLastShownSlot) << s;
        if (quantity) {
            EXPECT_EQ(SlotOf(*quantity), s);
        }
    }
    EXPECT_EQ(SlotOf(live::Quantity::Frequency1), 22);  // type 17, the slot is the code plus 5
    EXPECT_EQ(SlotOf(live::Quantity::Channel1), -1);
}

}  // namespace
}  // namespace monitor
