// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Puts a simulated unit's stream on a file descriptor (a serial port or a pseudo-terminal's
// master end) in real time, one byte per ten bit times. The bytes due are written every
// couple of milliseconds, either by a thread of the writer's own (start/stop) or by whoever
// calls pump() (a GUI timer, a command-line loop).
//
// A line does not wait for its listener: bytes the descriptor will not take at once (nobody
// reads the pseudo-terminal, the port's buffer is full) are dropped and counted.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "live/protocol.h"
#include "sim/simulatedunit.h"

namespace sim {

struct LineReport {
    TypeCounts sent{};  // messages handed to the line, by type code
    std::uint64_t messages = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesDropped = 0;  // not taken by the descriptor
    std::uint64_t bytesDamaged = 0;  // by the noise setting
    double seconds = 0.0;            // since the first pump
};

class LineWriter {
  public:
    static constexpr std::chrono::milliseconds kTick{2};

    // `fd` stays the caller's and must outlive the writer; it should be non-blocking.
    LineWriter(const UnitSettings& settings, int fd);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Writes every byte due by now; the clock starts at the first call. False once a write
    // has failed (error() says why); nothing more is written after that.
    bool pump();
    // Writes the rest of a part-sent message, so that the stream stops on a message boundary.
    void finish();
    // Drops the rest of a part-sent message (counted as not taken) and then calls
    // `discardDevice`, which throws away what the device holds unread, with no write in
    // between: whatever the device receives next starts with a whole message.
    template <typename DiscardDevice>
    void restartOnBoundary(DiscardDevice&& discardDevice);

    // Pumps from a thread of its own until stop(); false when already running.
    bool start();
    // Stops the thread (if any) and finishes the message on the line; the writer may be
    // pumped or started again afterwards.
    void stop();
    // Pumps in the calling thread for `seconds` (0: until interrupted), or until `interrupted`
    // is set or a write fails, then finishes the message. False after a write error.
    bool run(double seconds, const std::atomic<bool>& interrupted);

    [[nodiscard]] LineReport report() const;
    [[nodiscard]] std::string error() const;
    // `copy` gets every byte the descriptor took, in order, on the thread that writes (none:
    // no copy). Bytes the line did not take are not copied.
    void setSentCopy(std::function<void(live::ByteSpan)> copy);

  private:
    bool writeOut();  // with m_mutex held

    mutable std::mutex m_mutex;
    SimulatedUnit m_unit;
    int m_fd = -1;
    live::ByteVector m_pending;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_start;
    double m_seconds = 0.0;
    std::uint64_t m_written = 0;
    std::uint64_t m_dropped = 0;
    std::string m_error;
    std::function<void(live::ByteSpan)> m_copy;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

template <typename DiscardDevice>
void LineWriter::restartOnBoundary(DiscardDevice&& discardDevice) {
    const std::lock_guard lock(m_mutex);
    live::ByteVector rest;
    m_unit.finishMessage(rest);
    m_dropped += rest.size();
    discardDevice();
}

}  // namespace sim
