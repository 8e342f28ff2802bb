// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated unit on a pseudo-terminal of its own: open() makes the pair, slavePath() is
// the device a reader opens as if it were the unit's serial port (raw, 8N1), and the stream is
// written to the master end in real time by a thread (start/stop) or by the owner's timer
// (pump). The unit keeps a descriptor of the slave end open itself, so that the device stays
// usable while readers come and go.

#include <functional>
#include <memory>
#include <string>

#include "sim/linewriter.h"

namespace sim {

class PtyUnit {
  public:
    explicit PtyUnit(const UnitSettings& settings);
    ~PtyUnit();
    PtyUnit(const PtyUnit&) = delete;
    PtyUnit& operator=(const PtyUnit&) = delete;

    // Makes the pseudo-terminal. False with error() set when the system refuses.
    bool open();
    [[nodiscard]] bool isOpen() const { return m_master >= 0; }
    [[nodiscard]] const std::string& slavePath() const { return m_slavePath; }

    bool start();  // sends from a thread until stop(); false when not open or already sending
    void stop();
    bool pump();  // sends what is due now, for owners that drive it from a timer
    // Drops what was sent but not yet read. The device holds some 20 kB for a reader that has
    // not opened it yet, where a real port that nobody has open would have lost it: call this
    // just before a reader opens the device so that it starts with live data. The rest of a
    // message cut by the discard is not sent either, so the reader starts on a message boundary.
    void discardUnread();

    // Every byte sent, as LineWriter::setSentCopy; set before open() or at any time after.
    void setSentCopy(std::function<void(live::ByteSpan)> copy);
    [[nodiscard]] LineReport report() const;
    [[nodiscard]] std::string error() const;

  private:
    void closeAll();

    UnitSettings m_settings;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_error;
    std::function<void(live::ByteSpan)> m_copy;
    std::unique_ptr<LineWriter> m_writer;
};

}  // namespace sim
