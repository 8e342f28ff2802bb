#pragma once
// What the monitor window shows, fed with the bytes each tick reads from the port.

#include "live/scanner.h"
#include "live_ui/monitorvalues.h"

namespace monitor {

class MonitorModel {
  public:
    // One tick's bytes: every message found in them (a message cut by the end of the previous
    // read is completed with these bytes) is routed; analogue readings go to
    // onAnalogue(int label, double volts) at once, in stream order; then the tick is merged into
    // the shown values, smoothed when `filterOn`.
    template <typename OnAnalogue>
    void absorb(live::ByteSpan bytes, bool filterOn, OnAnalogue&& onAnalogue);

    void resetOrigin() { ResetOrigin(m_gps, m_values); }
    // The line was broken off: a message cut by the break is dropped, not joined with bytes
    // that arrive after it.
    void restartStream() { m_scanner.reset(); }

    [[nodiscard]] const SlotValues& values() const { return m_values; }  // MonitorValues
    [[nodiscard]] const GpsState& gps() const { return m_gps; }
    [[nodiscard]] std::size_t heldBytes() const { return m_scanner.heldBytes(); }
    // Since the window opened (or the line came back): bytes that were in no message, and the
    // messages found. Skipped bytes on a clean line mean a reading fault; on a noisy one they
    // are where the stream resynchronised.
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_scanner.skippedBytes(); }
    [[nodiscard]] std::uint64_t messageCount() const { return m_scanner.messageCount(); }

  private:
    live::StreamScanner m_scanner;
    SlotValues m_values{};
    GpsState m_gps;
};

template <typename OnAnalogue>
void MonitorModel::absorb(live::ByteSpan bytes, bool filterOn, OnAnalogue&& onAnalogue) {
    TickValues tick;
    m_scanner.feed(bytes, [&](const live::LiveMessage& message, std::uint64_t /*offset*/) {
        const AnalogueReading reading = RouteMessage(message, tick, m_gps);
        if (reading.label >= 0) onAnalogue(reading.label, reading.volts);
    });
    MergeTick(m_values, tick, filterOn);
}

}  // namespace monitor
