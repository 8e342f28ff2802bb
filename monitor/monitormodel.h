// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the monitor window shows, fed with the bytes each tick reads from the port. The model
// holds every value the window draws (MonitorState); the window keeps no value of its own.

#include "live/scanner.h"
#include "monitor/monitorvalues.h"

namespace monitor {

class MonitorModel {
  public:
    // One tick's bytes: every message found in them (a message cut by the end of the previous
    // read is completed with these bytes) is routed; each analogue message updates its channel
    // at once, in stream order (two messages for one channel: two smoothing steps); then the tick
    // is merged into the slots, smoothed when `filterOn`. Returns what the tick received.
    TickChange absorb(live::ByteSpan bytes, bool filterOn) {
        return absorb(bytes, filterOn, [](int, double) {});
    }
    // The same, also calling onAnalogue(int k, double volts) with each analogue message's own
    // value as it is taken in.
    template <typename OnAnalogue>
    TickChange absorb(live::ByteSpan bytes, bool filterOn, OnAnalogue&& onAnalogue);

    void resetOrigin() { ResetOrigin(m_state.gps, m_state.values); }
    // The line was broken off: a message cut by the break is dropped, not joined with bytes
    // that arrive after it.
    void restartStream() { m_scanner.reset(); }

    [[nodiscard]] const MonitorState& state() const { return m_state; }
    [[nodiscard]] const SlotValues& values() const { return m_state.values; }  // MonitorValues
    [[nodiscard]] const GpsState& gps() const { return m_state.gps; }
    [[nodiscard]] std::size_t heldBytes() const { return m_scanner.heldBytes(); }
    // Since the window opened (or the line came back): bytes that were in no message, and the
    // messages found. Skipped bytes on a clean line mean a reading fault; on a noisy one they
    // are where the stream resynchronised.
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_scanner.skippedBytes(); }
    [[nodiscard]] std::uint64_t messageCount() const { return m_scanner.messageCount(); }

  private:
    live::StreamScanner m_scanner;
    MonitorState m_state;
};

template <typename OnAnalogue>
TickChange MonitorModel::absorb(live::ByteSpan bytes, bool filterOn, OnAnalogue&& onAnalogue) {
    TickValues tick;
    TickChange change;
    m_scanner.feed(bytes, [&](const live::LiveMessage& message, std::uint64_t /*offset*/) {
        const AnalogueReading reading = RouteMessage(message, tick, m_state.gps);
        if (reading.label < 0) return;
        const auto k = static_cast<std::size_t>(reading.label);
        m_state.analogue[k] = AnalogueStep(m_state.analogue[k], reading.volts, filterOn);
        m_state.analogueShown[k] = true;
        change.analogueReceived[k] = true;
        onAnalogue(reading.label, reading.volts);
    });
    MergeTick(m_state.values, tick, filterOn);
    m_state.slotsShown = true;
    for (std::size_t s = 0; s < tick.received.size(); ++s) {
        if (tick.received[s]) m_state.slotReceived[s] = true;
    }
    change.slotReceived = tick.received;
    return change;
}

}  // namespace monitor
