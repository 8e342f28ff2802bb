// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/schema.h"

#include <sqlite3.h>

#include <array>

namespace sessionlibrary {

namespace {

// Version 1.
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE schema_version (
    version INTEGER NOT NULL
);
INSERT INTO schema_version (version) VALUES (0);

-- A place where lap beacons stand: sessions whose beacon lies within kCircuitRadius of the
-- first session's beacon share it.
CREATE TABLE circuits (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    latitude DOUBLE PRECISION NOT NULL,
    longitude DOUBLE PRECISION NOT NULL
);

-- One recorded file, by content: a moved file keeps its row, a changed one gets new details.
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    file_size BIGINT NOT NULL,
    modified_ns BIGINT NOT NULL,
    content_hash TEXT NOT NULL,
    status TEXT NOT NULL,            -- 'ok', 'partial' or 'damaged'
    reason TEXT NOT NULL DEFAULT '',
    capture INTEGER NOT NULL,        -- 1 a capture file, 0 a raw stream
    start_us BIGINT NOT NULL,        -- microseconds since 1970-01-01 UTC
    duration DOUBLE PRECISION NOT NULL,
    messages BIGINT NOT NULL,
    stream_bytes BIGINT NOT NULL,
    skipped_bytes BIGINT NOT NULL,
    time_source TEXT NOT NULL,       -- 'time pulse', 'read times' or 'line speed'
    circuit_id INTEGER REFERENCES circuits (id) ON DELETE SET NULL,
    lap_count INTEGER NOT NULL,
    best_lap INTEGER,                -- NULL without a complete lap
    best_lap_time DOUBLE PRECISION,
    config_hash TEXT NOT NULL DEFAULT '',  -- the channel file of the alarms; '' without
    indexed_us BIGINT NOT NULL
);
CREATE INDEX sessions_identity ON sessions (content_hash, file_size);
-- The list's order (fastest best lap first, sessions without a lap last, newest first), read
-- from the index instead of sorted at every listing.
CREATE INDEX sessions_order ON sessions ((best_lap_time IS NULL), best_lap_time, start_us DESC, id);
CREATE INDEX sessions_circuit ON sessions (circuit_id, best_lap_time);
CREATE INDEX sessions_start ON sessions (start_us);

CREATE TABLE message_counts (
    session_id INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    type_code INTEGER NOT NULL,
    count BIGINT NOT NULL,
    PRIMARY KEY (session_id, type_code)
);

CREATE TABLE laps (
    session_id INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    number INTEGER NOT NULL,
    start_time DOUBLE PRECISION NOT NULL,  -- seconds from the first message
    lap_time DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (session_id, number)
);

CREATE TABLE alarm_crossings (
    session_id INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    channel INTEGER NOT NULL,
    channel_name TEXT NOT NULL,
    kind TEXT NOT NULL,                    -- 'high' or 'low'
    crossing_time DOUBLE PRECISION NOT NULL,
    lap INTEGER NOT NULL,
    value DOUBLE PRECISION NOT NULL
);
CREATE INDEX alarm_crossings_session ON alarm_crossings (session_id);
)sql";

// Version 2: the sector times of the laps. Sessions read before it have none and are read again
// by the next import of their file (details_version 1).
constexpr std::string_view kVersion2 = R"sql(
-- What was read from the file: 1 laps, 2 laps with sector times.
ALTER TABLE sessions ADD COLUMN details_version INTEGER NOT NULL DEFAULT 1;

-- The sectors a session's laps were timed in: sector `number` (from 1) starts at
-- `start_distance` metres from the beacon and ends where the next starts (the last at the
-- beacon).
CREATE TABLE sectors (
    session_id INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    number INTEGER NOT NULL,
    start_distance DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (session_id, number)
);

CREATE TABLE lap_sectors (
    session_id INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    lap INTEGER NOT NULL,
    sector INTEGER NOT NULL,
    sector_time DOUBLE PRECISION,          -- NULL: the lap does not reach the sector's ends
    PRIMARY KEY (session_id, lap, sector)
);
)sql";

// Index i holds the script that takes a library from version i to i + 1, and the array's size is
// the current version. A new step therefore goes at the end: reordering or removing entries would
// change what the version number stored in existing libraries means.
constexpr std::array<std::string_view, 2> kMigrations = {kVersion1, kVersion2};

// Runs every statement of a script in turn and stops at the first that fails, without undoing
// those before it; Migrate wraps its calls in a transaction for that. `error` is left alone on
// success.
bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message is copied before it is freed. SQLite may have none to give, so the connection's
    // own text stands in, and sqlite3_free accepts null.
    error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

}  // namespace

std::span<const std::string_view> Migrations() {
    return kMigrations;
}

int CurrentSchemaVersion() {
    return static_cast<int>(kMigrations.size());
}

// Returns 0 for a file without the version table, such as a new one, and -1 with `error` set when
// a query fails.
int SchemaVersion(sqlite3* db, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    // The catalogue is asked first because preparing a SELECT on a missing table is itself an
    // error, which could not be told from a real failure.
    int rc = sqlite3_prepare_v2(
        db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'",
        -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return -1;
    }
    rc = sqlite3_step(statement);
    // The column must be read before the statement is finalized, which ends the row's lifetime.
    const bool exists = rc == SQLITE_ROW && sqlite3_column_int(statement, 0) > 0;
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW) {
        error = sqlite3_errmsg(db);
        return -1;
    }
    if (!exists) return 0;
    rc = sqlite3_prepare_v2(db, "SELECT max(version) FROM schema_version", -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return -1;
    }
    rc = sqlite3_step(statement);
    const int version = rc == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    if (version < 0) error = sqlite3_errmsg(db);
    return version;
}

// Brings the library from its stored version to steps.size() in one transaction, so a failure at
// any step leaves it at the version it had. With two steps, a new file runs both, a library at
// version 1 runs only steps[1], and one at version 2 runs none.
bool Migrate(sqlite3* db, std::span<const std::string_view> steps, std::string& error, int* code) {
    if (code != nullptr) *code = 0;
    const auto noteCode = [db, code] {
        // Keeps the primary code in the low byte: an extended 517 (busy, snapshot) becomes 5
        // (busy).
        if (code != nullptr) *code = sqlite3_errcode(db) & 0xFF;
        return false;
    };
    // IMMEDIATE: two programs opening a new library at once migrate it one after the other.
    if (!exec(db, "BEGIN IMMEDIATE", error)) return noteCode();
    // For failures after BEGIN. The code is taken before ROLLBACK, which would replace the
    // connection's error state, and the rollback's own message is dropped so that `error` keeps
    // the first cause. A library that is too new is no SQLite failure, so its code stays 0; it is
    // recognised by the words "later version", which must match the message below.
    const auto fail = [db, &error, code] {
        if (code != nullptr && error.find("later version") == std::string::npos) {
            *code = sqlite3_errcode(db) & 0xFF;
        }
        std::string ignored;
        exec(db, "ROLLBACK", ignored);
        return false;
    };
    // Read under the write lock: a version read earlier could be out of date once another
    // program's migration ends, and its scripts would run twice.
    const int version = SchemaVersion(db, error);
    if (version < 0) return fail();
    const int known = static_cast<int>(steps.size());
    if (version > known) {
        error = "made by a later version of the program (library version " +
                std::to_string(version) + ", this program reads up to " + std::to_string(known) +
                ")";
        return fail();
    }
    // `step` is both the version before the script and its index.
    for (int step = version; step < known; ++step) {
        // A string_view promises no terminating null, which sqlite3_exec needs.
        const std::string sql(steps[static_cast<std::size_t>(step)]);
        if (!exec(db, sql.c_str(), error)) return fail();
        // Relies on the row that the first script inserts; without it the UPDATE would succeed and
        // change nothing.
        const std::string mark = "UPDATE schema_version SET version = " + std::to_string(step + 1);
        if (!exec(db, mark.c_str(), error)) return fail();
    }
    // A COMMIT that fails, for instance as busy, can leave the transaction open, so it is rolled
    // back too.
    return exec(db, "COMMIT", error) || fail();
}

}  // namespace sessionlibrary
