// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/library.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "sessionlibrary/schema.h"

namespace sessionlibrary {

namespace {

// What a session's row holds of its file (sessions.details_version): 1 laps, 2 laps with sector
// times. A row of an older reading is read again by the next import of its file.
constexpr int kDetailsVersion = 2;

constexpr double kEarthRadius = 6371008.8;  // metres, the mean radius
constexpr double kPi = 3.14159265358979323846;
// Metres along a meridian for one degree of latitude, about 111195 m. circuitAt divides by it to
// turn a radius in metres into degrees; a degree of longitude is shorter by the cosine of the
// latitude.
constexpr double kMetresPerDegree = kEarthRadius * kPi / 180.0;

// A prepared statement; every value goes in as a bound parameter.
class Statement {
  public:
    // A failed prepare does not throw: its code stays in m_rc, the binds then do nothing, and
    // step() returns it. Callers can therefore prepare, bind and test only the result of step() or
    // run().
    Statement(sqlite3* db, const char* sql) {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    // After a failed prepare the pointer is null, and sqlite3_finalize takes null as a no-op.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] bool ok() const { return m_rc == SQLITE_OK; }
    // Parameter numbers start at 1, while the column numbers of the readers below start at 0. The
    // first bind that fails leaves its code in m_rc, which skips the later binds and comes out of
    // step(), so chained calls need no test of their own.
    Statement& bind(int i, std::int64_t value) {
        if (ok()) m_rc = sqlite3_bind_int64(m_statement, i, value);
        return *this;
    }
    // SQLite integers are signed 64-bit. The bits go in unchanged, and the cast back to
    // std::uint64_t on reading restores the value, even one above the signed range.
    Statement& bind(int i, std::uint64_t value) {
        return bind(i, static_cast<std::int64_t>(value));
    }
    Statement& bind(int i, int value) { return bind(i, static_cast<std::int64_t>(value)); }
    // NaN is how this code says "no value" for a time. It is stored as NULL, and real() turns NULL
    // back into NaN, so a missing sector time survives the round trip.
    Statement& bind(int i, double value) {
        if (ok()) {
            m_rc = std::isnan(value) ? sqlite3_bind_null(m_statement, i)
                                     : sqlite3_bind_double(m_statement, i, value);
        }
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text during the call. That is needed because callers
    // pass temporaries, such as std::string(StatusName(...)), which are gone before step() runs.
    // An empty string is stored as empty text, not as NULL.
    Statement& bind(int i, const std::string& value) {
        if (ok()) {
            m_rc = sqlite3_bind_text(m_statement, i, value.data(), static_cast<int>(value.size()),
                                     SQLITE_TRANSIENT);
        }
        return *this;
    }
    // Ready for the next values.
    void reset() {
        // Needed between two runs of one statement, since SQLite refuses to bind to a statement
        // that has been stepped and not reset. Clearing the bindings keeps a value of the last row
        // from slipping into the next. m_rc is left alone, so an earlier prepare or bind error
        // still stops the statement.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Statement& bindNull(int i) {
        if (ok()) m_rc = sqlite3_bind_null(m_statement, i);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE, or an error code.
    int step() { return ok() ? sqlite3_step(m_statement) : m_rc; }
    // Runs a statement that returns no rows.
    [[nodiscard]] bool run() { return step() == SQLITE_DONE; }

    // SQLite reads NULL as 0 here. list() uses that for a session without a circuit or best lap;
    // use isNull() where 0 and NULL must differ.
    [[nodiscard]] std::int64_t integer(int column) const {
        return sqlite3_column_int64(m_statement, column);
    }
    [[nodiscard]] double real(int column) const {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL
                   ? std::nan("")
                   : sqlite3_column_double(m_statement, column);
    }
    [[nodiscard]] bool isNull(int column) const {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }
    // The text is fetched before its length because sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then counts the converted bytes. Passing the length keeps embedded zero
    // bytes; NULL becomes an empty string.
    [[nodiscard]] std::string text(int column) const {
        const auto* p = sqlite3_column_text(m_statement, column);
        return p != nullptr
                   ? std::string(
                         reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                   : std::string();
    }

  private:
    sqlite3_stmt* m_statement = nullptr;
    // Result of the prepare and the binds only. An error from step() is returned to the caller and
    // not kept here.
    int m_rc = SQLITE_OK;
};

// For fixed SQL without parameters or wanted rows. No message is collected: a caller that needs
// the reason asks the connection through Library::fail before making another SQLite call.
bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Why SQLite failed, in the user's words: `code` is the primary result code.
std::string reasonOf(sqlite3* db, int code) {
    // The errno of the last system call that failed inside SQLite, or 0. It tells apart causes
    // that share one result code, such as a full disk and a faulty one.
    const int system = sqlite3_system_errno(db);
    switch (code) {
        case SQLITE_READONLY:
            return "it is read-only (a read-only file, folder or disk)";
        case SQLITE_FULL:
            return "the disk is full";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "another program kept it busy for longer than the wait allowed";
        case SQLITE_NOTADB:
            return "it is not a session library";
        case SQLITE_CORRUPT:
            return "it is damaged";
        case SQLITE_CANTOPEN:
            return system != 0 ? std::strerror(system) : "it cannot be opened";
        case SQLITE_IOERR:
            // A full or read-only disk can also surface as a plain I/O error, so these two get the
            // same words as SQLITE_FULL and SQLITE_READONLY above.
            if (system == ENOSPC) return "the disk is full";
            if (system == EROFS) return "it is read-only (a read-only file, folder or disk)";
            return system != 0 ? std::string("input/output error: ") + std::strerror(system)
                               : "input/output error";
        default:
            return sqlite3_errmsg(db);
    }
}

// These words are stored in sessions.time_source, so changing one makes new rows differ from those
// already in a library.
const char* timeSourceName(session::TimeSource source) {
    switch (source) {
        case session::TimeSource::TimePulse:
            return "time pulse";
        case session::TimeSource::ReadTimes:
            return "read times";
        case session::TimeSource::LineSpeed:
            return "line speed";
    }
    return "line speed";
}

// The reverse of StatusName for the stored text, so the two must change together. A word it does
// not know reads as Ok.
FileStatus statusFromName(const std::string& name) {
    if (name == "partial") return FileStatus::Partial;
    if (name == "damaged") return FileStatus::Damaged;
    return FileStatus::Ok;
}

std::int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "%text%" for LIKE, with the pattern characters of `text` escaped by '\'.
std::string likePattern(const std::string& text) {
    // Lowercases only A to Z, to match SQLite's built-in lower(), which list() applies to the
    // columns. For example the text "50%_A" gives "%50\%\_a%", which finds "50%_a" anywhere in the
    // column and treats neither sign as a wildcard.
    std::string pattern = "%";
    for (const char c : text) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower == '%' || lower == '_' || lower == '\\') pattern += '\\';
        pattern += lower;
    }
    pattern += '%';
    return pattern;
}

// A transaction that rolls back unless committed.
class Transaction {
  public:
    // IMMEDIATE takes the write lock at once instead of at the first write. What import() reads
    // about held sessions thus cannot be changed by another writer before it acts on it, and a
    // busy library is reported here rather than halfway through.
    explicit Transaction(sqlite3* db) : m_db(db) { m_begun = exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        // Covers every early return after a failure. Callers must build their Error before this
        // runs, because the ROLLBACK is itself an SQLite call and replaces the connection's error
        // code.
        if (m_begun && !m_done) exec(m_db, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    [[nodiscard]] bool begun() const { return m_begun; }
    [[nodiscard]] bool commit() {
        // A failed COMMIT leaves m_done false, so the destructor still rolls back and the
        // connection is not left inside an open transaction.
        m_done = exec(m_db, "COMMIT");
        return m_done;
    }

  private:
    sqlite3* m_db;
    bool m_begun = false;
    bool m_done = false;
};

}  // namespace

// Also the text stored in sessions.status, which statusFromName reads back.
const char* StatusName(FileStatus status) {
    switch (status) {
        case FileStatus::Ok:
            return "ok";
        case FileStatus::Partial:
            return "partial";
        case FileStatus::Damaged:
            return "damaged";
    }
    return "ok";
}

// Great-circle distance in metres by the haversine formula, from positions in degrees. It stays
// accurate for points close together, which is the use here: 0.001 degrees of latitude apart on
// one meridian gives about 111.2 m.
double GroundDistance(double latitudeA, double longitudeA, double latitudeB, double longitudeB) {
    const double toRadians = kPi / 180.0;
    const double dLat = (latitudeB - latitudeA) * toRadians;
    const double dLon = (longitudeB - longitudeA) * toRadians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(latitudeA * toRadians) * std::cos(latitudeB * toRadians) *
                         std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root slightly above 1 for points on opposite sides of the globe, where
    // asin would return NaN; the min holds it at 1.
    return 2.0 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

// An unnamed circuit is shown by its position with five decimals, roughly a metre of latitude: 50
// and 8.25 give "50.00000, 8.25000". The row readers and CircuitRow::label share this, so a
// circuit reads the same wherever it appears.
std::string CircuitLabel(const std::string& name, double latitude, double longitude) {
    if (!name.empty()) return name;
    char text[64];
    std::snprintf(text, sizeof text, "%.5f, %.5f", latitude, longitude);
    return text;
}

std::string CircuitRow::label() const {
    return CircuitLabel(name, latitude, longitude);
}

std::string DefaultLibraryPath() {
    namespace fs = std::filesystem;
    fs::path folder;
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is passed over in favour of HOME, so the library does not depend on
    // the folder the program was started in.
    if (data != nullptr && fs::path(data).is_absolute()) {
        folder = data;
    } else if (home != nullptr && *home != '\0') {
        folder = fs::path(home) / ".local" / "share";
    } else {
        // Empty means no place could be found, and the caller has to supply a path. Nothing is
        // created on disk by this function.
        return {};
    }
    return (folder / "dashtools" / "sessions.sqlite").string();
}

namespace {

// "file:" URI of a path, every byte but the unreserved ones and '/' percent-encoded.
std::string fileUri(const std::string& path, const char* query) {
    // Within a URI '?', '#' and '%' have a meaning of their own, so a path holding them would be
    // cut or misread if pasted in raw. For example "/a b?.db" with the query "immutable=1" becomes
    // "file:/a%20b%3F.db?immutable=1".
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        // std::isalnum is undefined for negative values, which a plain char can have for bytes of
        // 0x80 and above. The unsigned value also gives the right two hex digits.
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[b >> 4];
            uri += kHex[b & 0xF];
        }
    }
    return uri + "?" + query;
}

}  // namespace

// Opens in two ways. For writing, it sets the journal mode, then migrates the schema, creating the
// file if needed. For reading, it checks the schema version and from it chooses between reading,
// an empty result, one upgrade by a writing connection, and refusal. A null return comes with
// `error` filled in.
std::unique_ptr<Library> Library::open(const std::string& path, const Options& options,
                                       Error& error) {
    const auto connect = [&path, &options](const std::string& name, int flags) {
        sqlite3* db = nullptr;
        // SQLite usually hands back a handle even when opening fails, and that handle holds the
        // reason and must be closed. It is therefore wrapped in a Library whatever rc says; only a
        // lack of memory leaves it null.
        const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
        std::unique_ptr<Library> library(db != nullptr ? new Library(db, path) : nullptr);
        if (library && rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, options.busyTimeoutMs);
            // SQLite enforces foreign keys per connection and by default not at all, so each new
            // connection has to switch it on. The deletes in this class name only the sessions
            // table, so whatever the schema declares for the dependent rows rests on this line.
            sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        }
        return std::make_pair(std::move(library), rc);
    };
    // Reading never creates the file, so a missing library is an error there. SQLite does not look
    // at the content yet: a damaged or foreign file shows up at the first statement below.
    auto connected = connect(
        path, options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    std::unique_ptr<Library> library = std::move(connected.first);  // named: lambdas capture it
    const int rc = connected.second;
    if (!library) {
        error = {"cannot open the library \"" + path + "\": out of memory", SQLITE_NOMEM};
        return nullptr;
    }
    // Holds `library` by reference, so after the switch to the immutable connection further down
    // it reports the error of the connection then in use.
    const auto failed = [&library, &error](const char* doing) -> std::unique_ptr<Library> {
        error = library->fail(doing);
        return nullptr;
    };
    if (rc != SQLITE_OK) return failed("open");
    if (!options.readOnly) {
        // WAL: readers go on while an import writes. NORMAL: a killed program loses nothing
        // committed; a power cut may lose the last imports, never the library.
        {
            Statement wal(library->m_db, "PRAGMA journal_mode = WAL");
            if (wal.step() != SQLITE_ROW) return failed("open");
        }
        if (!exec(library->m_db, "PRAGMA synchronous = NORMAL")) return failed("open");
        std::string why;
        int code = 0;
        if (!Migrate(library->m_db, Migrations(), why, &code)) {
            // Codes with a specific meaning, such as busy or read-only, get the wording and folder
            // check of fail(). For SQLITE_ERROR, or a failure without an SQLite code, the text
            // from Migrate says more.
            if (code != SQLITE_OK && code != SQLITE_ERROR) return failed("open");
            error = {"cannot open the library \"" + path + "\": " + why, code};
            return nullptr;
        }
        return library;
    }
    std::string why;
    int version = SchemaVersion(library->m_db, why);
    // The mask cuts an extended result code to its primary one in the low byte: 270 & 0xFF is 14,
    // SQLITE_CANTOPEN.
    if (version < 0 && (sqlite3_errcode(library->m_db) & 0xFF) == SQLITE_CANTOPEN) {
        // A WAL library on a read-only disk, without the shared-memory file, which cannot be
        // made there: nobody can be writing it, so it is read as immutable.
        auto [immutable, rc2] =
            connect(fileUri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        // The first connection is replaced only by one that opened. Otherwise it stays, with its
        // own error, for the failure report below.
        if (immutable && rc2 == SQLITE_OK) {
            library = std::move(immutable);
            version = SchemaVersion(library->m_db, why);
        }
    }
    if (version < 0) return failed("open");
    if (version == 0) {
        Statement tables(library->m_db, "SELECT count(*) FROM sqlite_master");
        // Version 0 alone does not prove a library is new, as a foreign database can have it too;
        // only one without any table counts as empty. A version 0 file with tables is refused
        // further down.
        if (tables.step() == SQLITE_ROW && tables.integer(0) == 0) {
            // A new library another program is making: nothing in it yet.
            library->m_empty = true;
            // The tables do not exist yet, so m_empty makes the read methods that test it return
            // nothing instead of failing on a missing table. It is set once: the library must be
            // opened again to see what the other program writes.
            return library;
        }
    }
    if (version > 0 && version < CurrentSchemaVersion()) {
        // A library of an earlier version of the program: brought up to date once, by a
        // connection that writes, then read as asked.
        Options writing = options;
        writing.readOnly = false;
        Error upgrade;
        // The writing connection is a temporary, closed at the end of the condition and so before
        // the reading one opens. The writing call returns from its own branch above and never
        // reaches this point, so it cannot nest further.
        if (open(path, writing, upgrade) != nullptr) return open(path, options, error);
        // The message already names the library and the cause, for instance a read-only folder;
        // the addition tells why a mere read needed to write.
        error = {upgrade.message +
                     " (it was made by an earlier version of the program and must "
                     "be brought up to date before it is read)",
                 upgrade.code};
        return nullptr;
    }
    // Two cases remain: version 0 with tables in it, which is some other database, and a number
    // above the current one, whose tables this program does not know.
    if (version != CurrentSchemaVersion()) {
        why = version == 0 ? "it is not a session library"
                           : "made by a later version of the program (library version " +
                                 std::to_string(version) + ", this program reads up to " +
                                 std::to_string(CurrentSchemaVersion()) + ")";
        error = {"cannot open the library \"" + path + "\": " + why, 0};
        return nullptr;
    }
    return library;
}

Library::~Library() {
    // Statements are locals of the methods and finalized by then. The v2 form also accepts a null
    // handle, and with statements still open it would put off the close instead of failing.
    sqlite3_close_v2(m_db);
}

// Call it straight after the failing SQLite call, while the connection still holds that error; any
// later call on the connection may replace it. `doing` is the verb of the message: "open", "read"
// or "write".
Error Library::fail(const char* doing) const {
    const int code = sqlite3_errcode(m_db) & 0xFF;
    std::string reason = reasonOf(m_db, code);
    if (code == SQLITE_CANTOPEN || code == SQLITE_IOERR) {
        // SQLite names the file it could not make (the journal, the shared memory), not why:
        // the folder tells.
        const std::filesystem::path folder = std::filesystem::absolute(m_path).parent_path();
        // The path is made absolute first because a bare "a.sqlite" has an empty parent, which
        // access() would report as missing. If the folder is writable, SQLite's own reason stands.
        if (::access(folder.c_str(), W_OK) != 0) {
            reason = errno == EROFS
                         ? "it is read-only (a read-only file, folder or disk)"
                         : "its folder cannot be written: " + std::string(std::strerror(errno));
        }
    }
    return {std::string("cannot ") + doing + " the library \"" + m_path + "\": " + reason, code};
}

// Lets a caller skip reading a file whose size and modification time match its row; the content is
// not compared. False means unknown, changed or failed, and only `error` tells the last apart.
bool Library::isCurrent(const std::string& path, std::uint64_t size, std::int64_t modifiedNanos,
                        const std::string& configHash, Error& error) {
    Statement q(m_db,
                "SELECT file_size, modified_ns, config_hash, details_version FROM sessions WHERE "
                "path = ?1");
    q.bind(1, path);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
        error = fail("read");
        return false;
    }
    // Without a configuration hash, held alarms of any configuration will do. With one, they must
    // come from that same configuration. A row with fewer details than this program stores is out
    // of date even if the file is untouched.
    return static_cast<std::uint64_t>(q.integer(0)) == size && q.integer(1) == modifiedNanos &&
           (configHash.empty() || q.text(2) == configHash) && q.integer(3) >= kDetailsVersion;
}

// Gives the id of the nearest circuit within kCircuitRadius metres, or 0 for none. After a read
// error the value may be that of an earlier row, so test `error` before using it.
std::int64_t Library::circuitAt(double latitude, double longitude, Error& error) const {
    if (m_empty) return 0;
    // Candidates in a box around the position, then the nearest within the radius.
    const double dLat = kCircuitRadius / kMetresPerDegree * 1.01;
    // Near a pole the cosine goes to zero. The floor avoids dividing by it, and the cap on the
    // next line keeps the box within one full turn.
    const double cosLat = std::max(std::cos(latitude * kPi / 180.0), 1e-6);
    const double dLon = std::min(dLat / cosLat, 360.0);
    Statement q(m_db,
                "SELECT id, latitude, longitude FROM circuits WHERE latitude BETWEEN ?1 AND ?2 "
                "AND longitude BETWEEN ?3 AND ?4");
    q.bind(1, latitude - dLat)
        .bind(2, latitude + dLat)
        .bind(3, longitude - dLon)
        .bind(4, longitude + dLon);
    std::int64_t found = 0;
    // Starting at the radius makes the one comparison below do both jobs, rejecting what lies
    // outside the circle and keeping the nearest. A circuit exactly at the radius still counts.
    double nearest = kCircuitRadius;
    int rc = 0;
    while ((rc = q.step()) == SQLITE_ROW) {
        const double d = GroundDistance(latitude, longitude, q.real(1), q.real(2));
        if (d <= nearest) {
            nearest = d;
            found = q.integer(0);
        }
    }
    if (rc != SQLITE_DONE) error = fail("read");
    return found;
}

// Writes a session and its dependent rows with many statements, so it must run inside the caller's
// transaction, or a failure would leave half a session. `error` must be clear on entry, as it is
// tested after circuitAt. With a replaceId the session gets a new row, so ids held from before no
// longer apply.
bool Library::storeSession(const FileSummary& s, std::int64_t replaceId, Error& error) {
    const auto failed = [this, &error] {
        error = fail("write");
        return false;
    };
    if (replaceId > 0) {
        // Goes first so that the path and content never have two sessions at once.
        Statement del(m_db, "DELETE FROM sessions WHERE id = ?1");
        if (!del.bind(1, replaceId).run()) return failed();
    }
    std::int64_t circuit = 0;
    if (s.hasBeacon) {
        circuit = circuitAt(s.beaconLatitude, s.beaconLongitude, error);
        if (!error.ok()) return false;
        // The first session near a place defines its circuit: unnamed, at this beacon position.
        // Later sessions within the radius join it and do not shift it.
        if (circuit == 0) {
            Statement add(m_db,
                          "INSERT INTO circuits (name, latitude, longitude) VALUES ('', ?1, ?2) "
                          "RETURNING id");
            add.bind(1, s.beaconLatitude).bind(2, s.beaconLongitude);
            // With RETURNING, SQLite makes the change during the first step and then hands over
            // the row, so SQLITE_ROW is success and no second step is needed.
            if (add.step() != SQLITE_ROW) return failed();
            circuit = add.integer(0);
        }
    }
    const LapTime* best = s.bestLap();
    Statement insert(
        m_db,
        "INSERT INTO sessions (path, file_size, modified_ns, content_hash, status, reason, "
        "capture, start_us, duration, messages, stream_bytes, skipped_bytes, time_source, "
        "circuit_id, lap_count, best_lap, best_lap_time, config_hash, indexed_us, "
        "details_version) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
        "?19, ?20) RETURNING id");
    // Parameters go by number, so 14, 16 and 17 can follow below, where they may be NULL. The
    // configuration hash is stored as empty text when no alarms were computed; isCurrent and
    // import read that as "no alarms held", which differs from a computed list that is empty.
    insert.bind(1, s.path)
        .bind(2, s.size)
        .bind(3, s.modifiedNanos)
        .bind(4, s.hash)
        .bind(5, std::string(StatusName(s.status)))
        .bind(6, s.reason)
        .bind(7, s.capture ? 1 : 0)
        .bind(8, s.startMicros)
        .bind(9, s.duration)
        .bind(10, s.messages)
        .bind(11, s.streamBytes)
        .bind(12, s.skippedBytes)
        .bind(13, std::string(timeSourceName(s.timeSource)))
        .bind(15, static_cast<int>(s.laps.size()))
        .bind(18, s.alarmsComputed ? s.configHash : std::string())
        .bind(19, nowMicros())
        .bind(20, kDetailsVersion);
    if (circuit > 0) {
        insert.bind(14, circuit);
    } else {
        insert.bindNull(14);
    }
    // Without a complete lap both columns are NULL. list() sorts such sessions last and best()
    // leaves them out by testing for that NULL, so a 0 here would rank as the fastest lap.
    if (best != nullptr) {
        insert.bind(16, best->number).bind(17, best->duration);
    } else {
        insert.bindNull(16).bindNull(17);
    }
    if (insert.step() != SQLITE_ROW) return failed();
    const std::int64_t id = insert.integer(0);

    Statement count(
        m_db, "INSERT INTO message_counts (session_id, type_code, count) VALUES (?1, ?2, ?3)");
    for (std::size_t type = 0; type < s.counts.size(); ++type) {
        // Only types that occurred get a row; a missing row means a count of zero.
        if (s.counts[type] == 0) continue;
        count.reset();
        if (!count.bind(1, id).bind(2, static_cast<int>(type)).bind(3, s.counts[type]).run()) {
            return failed();
        }
    }
    Statement lap(m_db,
                  "INSERT INTO laps (session_id, number, start_time, lap_time) "
                  "VALUES (?1, ?2, ?3, ?4)");
    for (const LapTime& l : s.laps) {
        lap.reset();
        if (!lap.bind(1, id).bind(2, l.number).bind(3, l.start).bind(4, l.duration).run()) {
            return failed();
        }
    }
    Statement sector(
        m_db, "INSERT INTO sectors (session_id, number, start_distance) VALUES (?1, ?2, ?3)");
    // Boundaries separate sectors, so there is one sector more than boundaries. Boundaries of 1000
    // and 2000 m give the rows (1, 0), (2, 1000) and (3, 2000). Without sector times nothing is
    // written, not even the single sector that an empty boundary list would give.
    for (std::size_t k = 0; k < s.sectorBoundaries.size() + 1 && !s.sectorTimes.empty(); ++k) {
        sector.reset();
        const double start = k == 0 ? 0.0 : s.sectorBoundaries[k - 1];
        if (!sector.bind(1, id).bind(2, static_cast<int>(k + 1)).bind(3, start).run()) {
            return failed();
        }
    }
    Statement lapSector(m_db,
                        "INSERT INTO lap_sectors (session_id, lap, sector, sector_time) "
                        "VALUES (?1, ?2, ?3, ?4)");
    // sectorTimes[i] belongs to laps[i], so the loop ends with the shorter of the two. Rows carry
    // the lap's number rather than its index, which is what lapTable() joins them on.
    for (std::size_t i = 0; i < s.sectorTimes.size() && i < s.laps.size(); ++i) {
        for (std::size_t k = 0; k < s.sectorTimes[i].size(); ++k) {
            lapSector.reset();
            lapSector.bind(1, id)
                .bind(2, s.laps[i].number)
                .bind(3, static_cast<int>(k + 1))
                .bind(4, s.sectorTimes[i][k]);  // NaN: NULL
            if (!lapSector.run()) return failed();
        }
    }
    Statement alarm(m_db,
                    "INSERT INTO alarm_crossings (session_id, channel, channel_name, kind, "
                    "crossing_time, lap, value) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (const AlarmEvent& a : s.alarms) {
        alarm.reset();
        alarm.bind(1, id)
            .bind(2, a.channel)
            .bind(3, a.name)
            .bind(4, std::string(a.kind == engineering::AlarmKind::High ? "high" : "low"))
            .bind(5, a.time)
            .bind(6, a.lap)
            .bind(7, a.value);
        if (!alarm.run()) return failed();
    }
    return true;
}

// Decides by path and by content (hash and size) whether the file is known, changed, moved, a copy
// or new, and writes accordingly in one transaction. `error` must be clear on entry: steps inside
// test it, and `failed` keeps one already set instead of asking the connection.
ImportOutcome Library::import(const FileSummary& s, Error& error) {
    Transaction transaction(m_db);
    if (!transaction.begun()) {
        error = fail("write");
        return ImportOutcome::Failed;
    }
    const auto failed = [this, &error] {
        if (error.ok()) error = fail("write");
        return ImportOutcome::Failed;
    };
    // The session at this path, and the session of this content (at most one each).
    std::int64_t atPath = 0;
    std::string atPathHash;
    std::uint64_t atPathSize = 0;
    std::string atPathConfig;
    std::int64_t atPathDetails = 0;
    {
        Statement q(m_db,
                    "SELECT id, content_hash, file_size, config_hash, details_version FROM "
                    "sessions WHERE path = ?1");
        q.bind(1, s.path);
        const int rc = q.step();
        if (rc == SQLITE_ROW) {
            atPath = q.integer(0);
            atPathHash = q.text(1);
            atPathSize = static_cast<std::uint64_t>(q.integer(2));
            atPathConfig = q.text(3);
            atPathDetails = q.integer(4);
        } else if (rc != SQLITE_DONE) {
            return failed();
        }
    }
    std::int64_t ofContent = 0;
    std::string ofContentPath;
    std::string ofContentConfig;
    std::int64_t ofContentDetails = 0;
    {
        Statement q(m_db,
                    "SELECT id, path, config_hash, details_version FROM sessions WHERE "
                    "content_hash = ?1 AND file_size = ?2 ORDER BY id LIMIT 1");
        q.bind(1, s.hash).bind(2, s.size);
        const int rc = q.step();
        if (rc == SQLITE_ROW) {
            ofContent = q.integer(0);
            ofContentPath = q.text(1);
            ofContentConfig = q.text(2);
            ofContentDetails = q.integer(3);
        } else if (rc != SQLITE_DONE) {
            return failed();
        }
    }
    // Compared with the row that would be kept: the one of this content if there is one, else the
    // one at this path. A held "" against a reading with hash "h1" is true; a held "h1" against a
    // reading without alarms is false, so that reading does not discard them.
    const bool newAlarms = [&s](const std::string& held) {
        return s.alarmsComputed && held != s.configHash;
    }(ofContent == 0 ? atPathConfig : ofContentConfig);
    // This reading over a held session of the same content, at `path`: the held alarms are
    // kept when this reading has none (the content, and so the crossings, are the same).
    const auto storeOver = [this, &s, &error](std::int64_t held, const std::string& heldConfig,
                                              const std::string& path) {
        FileSummary fresh = s;
        fresh.path = path;
        if (!fresh.alarmsComputed && !heldConfig.empty()) {
            // Must be read before storeSession, which deletes the held session first. The
            // configuration hash goes along with the alarms, so the new row still says which
            // channels they came from.
            fresh.alarms = alarms(held, error);
            if (!error.ok()) return false;
            fresh.alarmsComputed = true;
            fresh.configHash = heldConfig;
        }
        return storeSession(fresh, held, error);
    };

    ImportOutcome outcome = ImportOutcome::Unchanged;
    if (atPath != 0 && atPathHash == s.hash && atPathSize == s.size) {
        // The same content at the same path: touched, or new alarms, or read by an earlier
        // version of the program (without sector times).
        if (newAlarms || atPathDetails < kDetailsVersion) {
            if (!storeOver(atPath, atPathConfig, s.path)) return failed();
            outcome = ImportOutcome::Updated;
        } else {
            // Only the time differs. Recording it lets the next isCurrent answer from the row
            // instead of having the file read and hashed again.
            Statement touch(m_db, "UPDATE sessions SET modified_ns = ?1 WHERE id = ?2");
            if (!touch.bind(1, s.modifiedNanos).bind(2, atPath).run()) return failed();
        }
    } else if (ofContent != 0) {
        // Content held under another path: moved or renamed when that path is gone, else a
        // copy, which stays the first path's session.
        if (atPath != 0) {
            // The path now holds other content than its row describes, and that content already
            // has a session elsewhere. The old row goes first, which also frees the path for the
            // move below.
            Statement del(m_db, "DELETE FROM sessions WHERE id = ?1");
            if (!del.bind(1, atPath).run()) return failed();
            outcome = ImportOutcome::Updated;
        }
        // Chooses the overload of exists() that does not throw, so the import still ends through
        // its normal return paths.
        std::error_code ignored;
        if (!std::filesystem::exists(ofContentPath, ignored)) {
            if (newAlarms || ofContentDetails < kDetailsVersion) {
                if (!storeOver(ofContent, ofContentConfig, s.path)) return failed();
            } else {
                // A plain move keeps the row, and with it the session's id, laps and alarms. Only
                // when the new reading has more to offer is it stored afresh above.
                Statement move(m_db,
                               "UPDATE sessions SET path = ?1, modified_ns = ?2 WHERE id = ?3");
                if (!move.bind(1, s.path).bind(2, s.modifiedNanos).bind(3, ofContent).run()) {
                    return failed();
                }
            }
            outcome = ImportOutcome::Updated;
        } else if (ofContentDetails < kDetailsVersion) {
            // A copy brings sector times that the held row lacks. They are stored under the first
            // path, as the content is the same.
            if (!storeOver(ofContent, ofContentConfig, ofContentPath)) return failed();
            outcome = ImportOutcome::Updated;
        }
    } else {
        // Either new, with atPath 0, or new content at a known path, whose row is replaced. Held
        // alarms are not carried over as in storeOver, since they belong to the old content.
        if (!storeSession(s, atPath, error)) return failed();
        outcome = atPath != 0 ? ImportOutcome::Updated : ImportOutcome::Added;
    }
    // Nothing above is visible to other connections before this. If it fails, the outcome worked
    // out so far is void.
    if (!transaction.commit()) return failed();
    return outcome;
}

// Takes sessions out of the library only; the recorded files stay on disk. It returns how many
// went, and 0 both for no match and for a failure, which `error` tells apart.
int Library::remove(const std::string& path, Error& error) {
    Transaction transaction(m_db);
    if (!transaction.begun()) {
        error = fail("write");
        return 0;
    }
    // The file itself, and everything under it as a folder ("a/b" must not take "a/bc").
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Compares the start of the path literally. LIKE would treat '%' and '_' in folder names as
    // wildcards and ignore ASCII case. For "a/b/" the parameters are "a/b" and "a/b/"; for the
    // root the prefix stays "/", because "//" would match nothing.
    Statement del(m_db, "DELETE FROM sessions WHERE path = ?1 OR substr(path, 1, length(?2)) = ?2");
    del.bind(1, folder).bind(2, folder == "/" ? folder : folder + "/");
    if (!del.run()) {
        error = fail("write");
        return 0;
    }
    // Counts the sessions deleted by the statement itself, not rows that a foreign key action
    // removes along with them.
    const int removed = sqlite3_changes(m_db);
    if (!transaction.commit()) {
        error = fail("write");
        return 0;
    }
    return removed;
}

std::vector<SessionRow> Library::list(const Filter& filter, Error& error) const {
    if (m_empty) return {};
    // The conditions a filter sets, from fixed pieces of SQL (the values are bound): a
    // condition left out lets SQLite pick the plan of what is asked (an index scan for a
    // month, a plain scan for everything).
    std::string sql =
        "SELECT s.id, s.path, s.file_size, s.status, s.reason, s.start_us, s.duration, "
        "s.messages, s.skipped_bytes, s.circuit_id, c.name, c.latitude, c.longitude, "
        "s.lap_count, s.best_lap, s.best_lap_time "
        "FROM sessions s LEFT JOIN circuits c ON c.id = s.circuit_id WHERE 1 = 1";
    // A positive circuitId asks for that circuit, 0 for sessions without one, and a negative value
    // sets no condition.
    if (filter.circuitId > 0) sql += " AND s.circuit_id = ?1";
    if (filter.circuitId == 0) sql += " AND s.circuit_id IS NULL";
    // The start is included and the end is not, so consecutive months share no session and miss
    // none.
    if (filter.fromMicros != INT64_MIN) sql += " AND s.start_us >= ?2";
    if (filter.toMicros != INT64_MAX) sql += " AND s.start_us < ?3";
    if (!filter.text.empty()) {
        // For a session without a circuit c.name is NULL and its comparison yields NULL; a match
        // on the path still makes the OR true.
        sql += " AND (lower(s.path) LIKE ?4 ESCAPE '\\' OR lower(c.name) LIKE ?4 ESCAPE '\\')";
    }
    // "IS NULL" is 0 for sessions with a best lap and 1 for the rest, so the timed ones come
    // first, fastest at the top. Equal times go newest first, and the id makes the order
    // repeatable.
    sql += " ORDER BY s.best_lap_time IS NULL, s.best_lap_time, s.start_us DESC, s.id";
    Statement q(m_db, sql.c_str());
    // These tests must mirror the ones that built the SQL. A parameter keeps its number when
    // others are left out, but binding a number above the highest one used is an error that would
    // fail the query.
    if (filter.circuitId > 0) q.bind(1, filter.circuitId);
    if (filter.fromMicros != INT64_MIN) q.bind(2, filter.fromMicros);
    if (filter.toMicros != INT64_MAX) q.bind(3, filter.toMicros);
    if (!filter.text.empty()) q.bind(4, likePattern(filter.text));
    std::vector<SessionRow> rows;
    std::unordered_map<std::int64_t, std::string> labels;  // by circuit
    int rc = 0;
    while ((rc = q.step()) == SQLITE_ROW) {
        SessionRow& row = rows.emplace_back();
        row.id = q.integer(0);
        row.path = q.text(1);
        row.size = static_cast<std::uint64_t>(q.integer(2));
        row.status = statusFromName(q.text(3));
        row.reason = q.text(4);
        row.startMicros = q.integer(5);
        row.duration = q.real(6);
        row.messages = static_cast<std::uint64_t>(q.integer(7));
        row.skippedBytes = static_cast<std::uint64_t>(q.integer(8));
        row.circuitId = q.integer(9);
        if (row.circuitId != 0) {
            // Many sessions share a circuit, so its label is made once, at the first row that
            // needs it.
            auto [label, added] = labels.try_emplace(row.circuitId);
            if (added) label->second = CircuitLabel(q.text(10), q.real(11), q.real(12));
            row.circuit = label->second;
        }
        row.laps = static_cast<int>(q.integer(13));
        row.bestLap = static_cast<int>(q.integer(14));
        row.bestLapTime = q.real(15);
    }
    // Rows read before an error are still returned, so a non-empty result does not prove success;
    // test `error`. The other row readers work this way too, except where they return early.
    if (rc != SQLITE_DONE) error = fail("read");
    return rows;
}

// An unknown session id gives an empty list and no error, just like a session without complete
// laps.
std::vector<LapTime> Library::laps(std::int64_t sessionId, Error& error) const {
    if (m_empty) return {};
    Statement q(m_db,
                "SELECT number, start_time, lap_time FROM laps WHERE session_id = ?1 "
                "ORDER BY number");
    q.bind(1, sessionId);
    std::vector<LapTime> laps;
    int rc = 0;
    while ((rc = q.step()) == SQLITE_ROW) {
        laps.push_back({static_cast<int>(q.integer(0)), q.real(1), q.real(2)});
    }
    if (rc != SQLITE_DONE) error = fail("read");
    return laps;
}

// Besides serving callers, import() uses it inside its own transaction to carry held alarms over
// to a new row.
std::vector<AlarmEvent> Library::alarms(std::int64_t sessionId, Error& error) const {
    if (m_empty) return {};
    Statement q(m_db,
                "SELECT channel, channel_name, kind, crossing_time, lap, value FROM "
                "alarm_crossings WHERE session_id = ?1 ORDER BY crossing_time, channel");
    q.bind(1, sessionId);
    std::vector<AlarmEvent> alarms;
    int rc = 0;
    while ((rc = q.step()) == SQLITE_ROW) {
        alarms.push_back(
            {static_cast<int>(q.integer(0)), q.text(1),
             q.text(2) == "low" ? engineering::AlarmKind::Low : engineering::AlarmKind::High,
             q.real(3), static_cast<int>(q.integer(4)), q.real(5)});
    }
    if (rc != SQLITE_DONE) error = fail("read");
    return alarms;
}

std::vector<BestLapRow> Library::best(Error& error) const {
    if (m_empty) return {};
    // The subquery picks one session per circuit: the fastest, then the earlier start, then the
    // lower id. For a circuit without a timed lap it yields NULL, which joins to nothing, so that
    // circuit is left out.
    Statement q(m_db,
                "SELECT c.id, c.name, c.latitude, c.longitude, s.id, s.path, s.best_lap, "
                "s.best_lap_time FROM circuits c JOIN sessions s ON s.id = ("
                "SELECT t.id FROM sessions t WHERE t.circuit_id = c.id AND "
                "t.best_lap_time IS NOT NULL ORDER BY t.best_lap_time, t.start_us, t.id LIMIT 1)");
    std::vector<BestLapRow> rows;
    int rc = 0;
    while ((rc = q.step()) == SQLITE_ROW) {
        rows.push_back({q.integer(0), CircuitLabel(q.text(1), q.real(2), q.real(3)), q.integer(4),
                        q.text(5), static_cast<int>(q.integer(6)), q.real(7)});
    }
    if (rc != SQLITE_DONE) error = fail("read");
    // Sorted here and not in SQL because the label of an unnamed circuit is made from its position
    // in C++.
    std::stable_sort(rows.begin(), rows.end(), [](const BestLapRow& a, const BestLapRow& b) {
        return a.circuit < b.circuit;
    });
    return rows;
}

// Returns 0 both for an unknown path and for an error. Do not keep the id across imports, since
// re-reading a file can give its session a new one.
std::int64_t Library::sessionOf(const std::string& path, Error& error) const {
    if (m_empty) return 0;
    Statement q(m_db, "SELECT id FROM sessions WHERE path = ?1");
    q.bind(1, path);
    const int rc = q.step();
    if (rc == SQLITE_ROW) return q.integer(0);
    if (rc != SQLITE_DONE) error = fail("read");
    return 0;
}

// Rebuilds the lap table from stored rows, without the recorded file: laps first, then boundaries,
// then the sector times placed by lap and sector number. The boundaries have to come before the
// times because their number fixes how many sectors a row has.
engineering::LapTableData Library::lapTable(std::int64_t sessionId, Error& error) const {
    engineering::LapTableData table;
    const std::vector<LapTime> held = laps(sessionId, error);
    if (!error.ok()) return table;
    table.rows = engineering::LapRows(held);
    {
        Statement q(m_db,
                    "SELECT number, start_distance FROM sectors WHERE session_id = ?1 ORDER BY "
                    "number");
        q.bind(1, sessionId);
        int rc = 0;
        while ((rc = q.step()) == SQLITE_ROW) {
            // Sector 1 starts at the beacon and is no boundary. The rows (1, 0), (2, 1000) and (3,
            // 2000) thus give the boundaries 1000 and 2000, and a count of 3 sectors below.
            if (q.integer(0) > 1) table.sectors.push_back(q.real(1));
        }
        if (rc != SQLITE_DONE) {
            error = fail("read");
            return table;
        }
    }
    Statement q(m_db,
                "SELECT lap, sector, sector_time FROM lap_sectors WHERE session_id = ?1 ORDER BY "
                "lap, sector");
    q.bind(1, sessionId);
    std::unordered_map<int, std::size_t> rowOf;
    for (std::size_t i = 0; i < table.rows.size(); ++i) rowOf[table.rows[i].number] = i;
    const std::size_t count = table.sectors.size() + 1;
    int rc = 0;
    bool any = false;
    while ((rc = q.step()) == SQLITE_ROW) {
        const auto row = rowOf.find(static_cast<int>(q.integer(0)));
        const std::int64_t sector = q.integer(1);
        // A time for an unlisted lap or a sector outside 1 to count has no cell in the table.
        // Skipping it keeps the index below within the vector.
        if (row == rowOf.end() || sector < 1 || static_cast<std::size_t>(sector) > count) continue;
        std::vector<double>& times = table.rows[row->second].sectors;
        // Takes effect at the first time of a lap and changes nothing after that. Sectors without
        // a stored row stay NaN.
        times.resize(count, std::nan(""));
        times[static_cast<std::size_t>(sector - 1)] = q.real(2);
        any = true;
    }
    if (rc != SQLITE_DONE) {
        error = fail("read");
        return table;
    }
    if (any) {
        // Laps without any stored sector are filled up with NaN, so the rows are equally long when
        // BestSectors compares them.
        for (engineering::LapRow& row : table.rows) row.sectors.resize(count, std::nan(""));
        table.best = engineering::BestSectors(table.rows);
    } else {
        // Boundaries without a single sector row would announce columns that no lap fills.
        table.sectors.clear();
    }
    return table;
}

std::vector<BestSectorRow> Library::bestSectors(Error& error, std::int64_t circuitId) const {
    if (m_empty) return {};
    // Every timed sector at the circuits, fastest first within each circuit and sector (the
    // earlier session, then the earlier lap, of equal times).
    std::string sql =
        "SELECT s.circuit_id, c.name, c.latitude, c.longitude, ls.sector, s.id, s.path, ls.lap, "
        "ls.sector_time FROM lap_sectors ls JOIN sessions s ON s.id = ls.session_id "
        "JOIN circuits c ON c.id = s.circuit_id WHERE ls.sector_time IS NOT NULL";
    // A negative circuitId means all circuits, unlike list(), where 0 has a meaning of its own.
    if (circuitId >= 0) sql += " AND s.circuit_id = ?1";
    sql += " ORDER BY s.circuit_id, ls.sector, ls.sector_time, s.start_us, s.id, ls.lap";
    Statement q(m_db, sql.c_str());
    if (circuitId >= 0) q.bind(1, circuitId);
    std::vector<BestSectorRow> rows;
    int rc = 0;
    while ((rc = q.step()) == SQLITE_ROW) {
        const std::int64_t circuit = q.integer(0);
        const int sector = static_cast<int>(q.integer(4));
        // Works only because the query sorts by circuit, then sector, then time: the first row of
        // a group is its best. For sector 1 with 30.2 and 30.9 s, the 30.2 is kept and the other
        // skipped.
        if (!rows.empty() && rows.back().circuitId == circuit && rows.back().sector == sector) {
            continue;  // slower than the first
        }
        // The 0 is a placeholder for the circuit's number of sectors, filled in after the second
        // query.
        rows.push_back({circuit, CircuitLabel(q.text(1), q.real(2), q.real(3)), sector, 0,
                        q.integer(5), q.text(6), static_cast<int>(q.integer(7)), q.real(8)});
    }
    if (rc != SQLITE_DONE) {
        error = fail("read");
        return {};
    }
    // The highest sector number of any session at the circuit. It comes from the sectors table and
    // not from the rows above, because a sector that no lap completed has no best time but still
    // counts.
    Statement counts(m_db,
                     "SELECT s.circuit_id, max(x.number) FROM sectors x JOIN sessions s ON "
                     "s.id = x.session_id WHERE s.circuit_id IS NOT NULL GROUP BY s.circuit_id");
    std::unordered_map<std::int64_t, int> sectorsAt;
    while ((rc = counts.step()) == SQLITE_ROW) {
        sectorsAt[counts.integer(0)] = static_cast<int>(counts.integer(1));
    }
    if (rc != SQLITE_DONE) error = fail("read");
    for (BestSectorRow& row : rows) row.sectors = sectorsAt[row.circuitId];
    // A stable sort keeps the query's order among equal labels, so the sectors of a circuit stay
    // in sequence, and two circuits with the same name are not interleaved.
    std::stable_sort(rows.begin(), rows.end(), [](const BestSectorRow& a, const BestSectorRow& b) {
        return a.circuit < b.circuit;
    });
    return rows;
}

std::vector<CircuitRow> Library::circuits(Error& error) const {
    if (m_empty) return {};
    // The count is a subquery rather than a join, so a circuit without sessions is listed with 0
    // instead of dropping out.
    Statement q(m_db,
                "SELECT c.id, c.name, c.latitude, c.longitude, "
                "(SELECT count(*) FROM sessions s WHERE s.circuit_id = c.id) FROM circuits c "
                "ORDER BY c.id");
    std::vector<CircuitRow> rows;
    int rc = 0;
    while ((rc = q.step()) == SQLITE_ROW) {
        rows.push_back(
            {q.integer(0), q.text(1), q.real(2), q.real(3), static_cast<int>(q.integer(4))});
    }
    if (rc != SQLITE_DONE) error = fail("read");
    // Sorts by what the user sees, the name or else the position; equal labels stay in id order.
    std::stable_sort(rows.begin(), rows.end(), [](const CircuitRow& a, const CircuitRow& b) {
        return a.label() < b.label();
    });
    return rows;
}

// One UPDATE is atomic by itself, so no Transaction is needed. An empty name brings back the
// position as the label. False with `error` clear means that there is no circuit of this id.
bool Library::nameCircuit(std::int64_t circuitId, const std::string& name, Error& error) {
    Statement q(m_db, "UPDATE circuits SET name = ?1 WHERE id = ?2");
    if (!q.bind(1, name).bind(2, circuitId).run()) {
        error = fail("write");
        return false;
    }
    // SQLite counts the rows matched, so giving a circuit the name it already has still returns
    // true.
    return sqlite3_changes(m_db) > 0;
}

}  // namespace sessionlibrary
