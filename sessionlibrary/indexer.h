// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the library keeps of one recorded file, read in one pass with the stream scanner (the
// session's values are not kept): its identity (size, modification time, content hash), start
// and duration by the session's time base, message counts, bytes skipped, the laps from the lap
// beacon's rising edges with their sector times (from the GPS speed and positions), and where
// the car was at those edges (which names the circuit). With
// a set of channels, the alarm crossings too: those need the channels' values, so the file is
// then loaded as a session a second time.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engineering/channels.h"
#include "session/laps.h"
#include "session/session.h"

namespace sessionlibrary {

enum class FileStatus {
    Ok,       // read to the end
    Partial,  // read up to damage or a torn tail; what came before it is indexed
    Damaged,  // nothing readable: a damaged header, an unsupported version
};

// A complete lap, timed by the session module (the one owner of lap edges and times).
using LapTime = session::Lap;

struct AlarmEvent {
    int channel = 0;  // channel number of the configuration
    std::string name;
    engineering::AlarmKind kind = engineering::AlarmKind::High;
    double time = 0.0;  // seconds
    int lap = 0;
    double value = 0.0;
};

struct FileSummary {
    std::string path;  // absolute
    std::uint64_t size = 0;
    std::int64_t modifiedNanos = 0;  // since 1970-01-01 UTC
    std::string hash;                // ContentHash::hex() of the whole file
    FileStatus status = FileStatus::Ok;
    std::string reason;    // with Partial and Damaged: "damaged record at byte 1234 (...)"
    bool capture = false;  // a capture file (else a raw byte stream)
    // Microseconds since 1970-01-01 UTC: a capture's header, or for a raw stream its
    // modification time less its duration (the last byte was written at the end).
    std::int64_t startMicros = 0;
    double duration = 0.0;  // seconds from the first message to the last
    std::uint64_t messages = 0;
    std::uint64_t streamBytes = 0;
    std::uint64_t skippedBytes = 0;
    std::array<std::uint64_t, session::kTypeCodes> counts{};  // by type code
    session::TimeSource timeSource = session::TimeSource::LineSpeed;
    std::vector<LapTime> laps;  // complete laps
    // Sector times of the complete laps, as the lap table times them (engineering/laps.h):
    // engineering::kDefaultSectorCount equal sectors of the laps' median distance, the distance
    // integrated from the GPS speed (or the path through the fixes without speed). Boundaries in
    // metres from the beacon; sectorTimes[i] holds the times of laps[i] (NaN where a lap does
    // not reach a boundary). Both empty without a lap with distance.
    std::vector<double> sectorBoundaries;
    std::vector<std::vector<double>> sectorTimes;
    // The car's position at the lap beacon's rising edges (the median of the last fixes before
    // them): where the beacon stands. False without an edge after a fix.
    bool hasBeacon = false;
    double beaconLatitude = 0.0;
    double beaconLongitude = 0.0;
    bool alarmsComputed = false;  // channels were given
    std::vector<AlarmEvent> alarms;
    std::string configHash;  // ContentHash of the channel file given; empty without

    // The fastest complete lap, or nullptr without one.
    [[nodiscard]] const LapTime* bestLap() const;
};

struct IndexOptions {
    std::uint32_t bitsPerSecond = 0;  // line speed of a raw stream (0: 115200)
    // Channels whose alarm crossings are indexed (nullptr: none), and the hash of their file.
    const engineering::ChannelSet* channels = nullptr;
    std::string configHash;
    const std::atomic<bool>* cancel = nullptr;  // stops the read; the result is then unusable
};

struct IndexResult {
    bool ok = false;  // `summary` holds the file (also a Damaged one, with its reason)
    bool cancelled = false;
    std::string error;  // the file could not be read: "cannot read \"a.k2cap\": ..."
    FileSummary summary;
};

// `path` should be absolute (the library keys sessions by it).
[[nodiscard]] IndexResult IndexFile(const std::string& path, const IndexOptions& options = {});

}  // namespace sessionlibrary
