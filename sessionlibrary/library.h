// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session library: one SQLite file indexing recorded files (captures and raw streams) by
// content, with their laps and circuits, for listing, filtering and best laps across sessions.
//
// - A file is known by its content hash and size: a moved or renamed file keeps its session
//   (the path follows it); a changed file at a known path is read again; a copy of a file
//   already held is the same session, listed under the first path.
// - Every import is one transaction: a killed program or a full disk leaves the library as it
//   was before that file. Files are read outside the transaction, so a reader (the viewer)
//   waits at most for a few inserts.
// - The journal is WAL: readers and one writer at a time work at once; a writer waits up to
//   the busy timeout for another.
// - Every value reaches SQL as a bound parameter.
// Errors are returned as data with a message naming the library and the reason.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engineering/laps.h"
#include "sessionlibrary/indexer.h"

struct sqlite3;

namespace sessionlibrary {

// Sessions whose lap beacons lie within this distance share a circuit (metres): a beacon
// moved along the pit wall, GPS error and the car's speed at the edge stay well within it.
inline constexpr double kCircuitRadius = 50.0;
inline constexpr int kDefaultBusyTimeoutMs = 5000;

struct Error {
    std::string message;  // empty: no error
    int code = 0;         // SQLite's primary result code, 0 for others
    [[nodiscard]] bool ok() const { return message.empty(); }
};

enum class ImportOutcome {
    Added,      // a file the library did not hold
    Updated,    // a changed file at a known path, a moved file, new alarms
    Unchanged,  // the same content as held
    Failed,     // not written: see the error
};

struct SessionRow {
    std::int64_t id = 0;
    std::string path;
    std::uint64_t size = 0;
    FileStatus status = FileStatus::Ok;
    std::string reason;
    std::int64_t startMicros = 0;
    double duration = 0.0;
    std::uint64_t messages = 0;
    std::uint64_t skippedBytes = 0;
    std::int64_t circuitId = 0;  // 0: no circuit (no lap beacon edge after a GPS fix)
    std::string circuit;         // CircuitLabel()
    int laps = 0;
    int bestLap = 0;                    // 0: no complete lap
    double bestLapTime = std::nan("");  // seconds
};

struct CircuitRow {
    std::int64_t id = 0;
    std::string name;  // '' until the user names it
    double latitude = 0.0;
    double longitude = 0.0;
    int sessions = 0;
    [[nodiscard]] std::string label() const;
};

// The circuit's name, or where its beacon stands: "52.07120, -1.01580".
[[nodiscard]] std::string CircuitLabel(const std::string& name, double latitude, double longitude);

struct Filter {
    std::int64_t circuitId = -1;          // -1: any; 0: sessions without a circuit
    std::int64_t fromMicros = INT64_MIN;  // start at or after
    std::int64_t toMicros = INT64_MAX;    // start before
    std::string text;  // in the path or the circuit's name (case-insensitive for ASCII)
};

struct BestLapRow {
    std::int64_t circuitId = 0;
    std::string circuit;
    std::int64_t sessionId = 0;
    std::string path;
    int lap = 0;
    double lapTime = 0.0;
};

// The fastest time of one sector at a circuit, over every lap of its sessions. Each session's
// sectors are its own (equal parts of its laps' median distance), so sector k of two sessions
// at one circuit covers the same stretch to within the difference of their lap distances.
struct BestSectorRow {
    std::int64_t circuitId = 0;
    std::string circuit;
    int sector = 0;   // from 1
    int sectors = 0;  // the circuit's sectors (the most of any of its sessions)
    std::int64_t sessionId = 0;
    std::string path;
    int lap = 0;
    double time = 0.0;  // seconds
};

class Library {
  public:
    struct Options {
        bool readOnly = false;  // list and read only; the file must exist
        int busyTimeoutMs = kDefaultBusyTimeoutMs;
    };

    // Opens (and creates, unless read-only) the library at `path`, brought up to the current
    // schema. nullptr with `error` set when it cannot be.
    [[nodiscard]] static std::unique_ptr<Library> open(const std::string& path,
                                                       const Options& options, Error& error);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }

    // True when the library holds `path` with this size and modification time and, when
    // `configHash` is not empty, alarms of that configuration: the file need not be read.
    [[nodiscard]] bool isCurrent(const std::string& path, std::uint64_t size,
                                 std::int64_t modifiedNanos, const std::string& configHash,
                                 Error& error);
    // Stores one file's summary (a damaged one with its reason), in one transaction.
    [[nodiscard]] ImportOutcome import(const FileSummary& summary, Error& error);
    // Removes the session at `path`, or every session under it when it names a folder;
    // returns how many.
    [[nodiscard]] int remove(const std::string& path, Error& error);

    // Sessions, fastest best lap first (sessions without a lap last, newest first).
    [[nodiscard]] std::vector<SessionRow> list(const Filter& filter, Error& error) const;
    [[nodiscard]] std::vector<LapTime> laps(std::int64_t sessionId, Error& error) const;
    [[nodiscard]] std::vector<AlarmEvent> alarms(std::int64_t sessionId, Error& error) const;
    // The session's laps as the lap table holds them (lap times, differences, the best lap)
    // with their sector times and the sectors' best; no sectors for a session read without
    // distance (or before sectors were indexed).
    [[nodiscard]] engineering::LapTableData lapTable(std::int64_t sessionId, Error& error) const;
    // The session of a file the library holds (0: none).
    [[nodiscard]] std::int64_t sessionOf(const std::string& path, Error& error) const;
    // The best lap of each circuit, by the circuits' labels.
    [[nodiscard]] std::vector<BestLapRow> best(Error& error) const;
    // The best time of each sector of each circuit (circuitId -1: every circuit), by the
    // circuits' labels, then sector.
    [[nodiscard]] std::vector<BestSectorRow> bestSectors(Error& error,
                                                         std::int64_t circuitId = -1) const;
    [[nodiscard]] std::vector<CircuitRow> circuits(Error& error) const;
    // The circuit of the beacon at a position, if the library knows one (0: none).
    [[nodiscard]] std::int64_t circuitAt(double latitude, double longitude, Error& error) const;
    [[nodiscard]] bool nameCircuit(std::int64_t circuitId, const std::string& name, Error& error);

    // The connection, for tests and benchmarks.
    [[nodiscard]] sqlite3* handle() const { return m_db; }

  private:
    Library(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
    [[nodiscard]] Error fail(const char* doing) const;
    bool storeSession(const FileSummary& summary, std::int64_t replaceId, Error& error);

    sqlite3* m_db = nullptr;
    std::string m_path;
    bool m_empty = false;  // read-only, and being made by another program: holds nothing yet
};

// Metres between two positions (degrees), on a sphere: accurate to well under a metre at the
// distances that tell circuits apart.
[[nodiscard]] double GroundDistance(double latitudeA, double longitudeA, double latitudeB,
                                    double longitudeB);

// The library a user gets without naming one: $XDG_DATA_HOME/dashtools/sessions.sqlite, or
// ~/.local/share/dashtools/sessions.sqlite; empty when neither variable is set.
[[nodiscard]] std::string DefaultLibraryPath();

[[nodiscard]] const char* StatusName(FileStatus status);  // "ok", "partial", "damaged"

}  // namespace sessionlibrary
