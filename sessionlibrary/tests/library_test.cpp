// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

#include "sessionlibrary/schema.h"
#include "sessionlibrary/tables.h"
#include "tempfolder.h"

namespace {

using namespace sessionlibrary;
using librarytest::TempFolder;

// A file's summary as the indexer gives it: laps of these times, the beacon at a position.
FileSummary summary(const std::string& path, const std::string& hash,
                    const std::vector<double>& lapTimes = {}, double latitude = NAN,
                    double longitude = NAN, std::int64_t start = 1'700'000'000'000'000) {
    FileSummary s;
    s.path = path;
    // The size depends only on the hash's length: "a" gives 1001, the file_size that the
    // first-version library below stores.
    s.size = 1000 + hash.size();
    s.modifiedNanos = 1;
    s.hash = hash;
    s.startMicros = start;
    s.duration = 10.0;
    s.messages = 500;
    s.counts[13] = 10;
    s.counts[12] = 4;
    // Laps follow one another from 5 s, with 5 s added after the last: 81.0 and 79.5 start at 5
    // and 86 and give a duration of 170.5.
    double t = 5.0;
    for (std::size_t i = 0; i < lapTimes.size(); ++i) {
        s.laps.push_back({static_cast<int>(i) + 1, t, lapTimes[i]});
        t += lapTimes[i];
        s.duration = t + 5.0;
    }
    // NaN stands for no beacon, and such a session belongs to no circuit. Only the latitude is
    // tested, so a caller must give both or neither.
    if (!std::isnan(latitude)) {
        s.hasBeacon = true;
        s.beaconLatitude = latitude;
        s.beaconLongitude = longitude;
    }
    return s;
}

// A failed open is recorded as a test failure but still returns null, because ASSERT macros cannot
// be used in a function that returns a value.
std::unique_ptr<Library> openLibrary(const std::string& path, Library::Options options = {}) {
    Error error;
    std::unique_ptr<Library> library = Library::open(path, options, error);
    EXPECT_TRUE(library) << error.message;
    return library;
}

// Expects an import without an error, so tests of failing imports call Library::import themselves.
ImportOutcome add(Library& library, const FileSummary& s) {
    Error error;
    const ImportOutcome outcome = library.import(s, error);
    EXPECT_TRUE(error.ok()) << error.message;
    return outcome;
}

// Keeps the order of the rows, so comparing with a list of paths checks the sorting as well.
std::vector<std::string> paths(const std::vector<SessionRow>& rows) {
    std::vector<std::string> out;
    for (const SessionRow& row : rows) out.push_back(row.path);
    return out;
}

std::string integrity(sqlite3* db) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr);
    // SQLite answers with the single row "ok" when it finds nothing wrong. The text belongs to the
    // statement, so it is copied into a string before finalize frees it.
    std::string result = sqlite3_step(q) == SQLITE_ROW
                             ? reinterpret_cast<const char*>(sqlite3_column_text(q, 0))
                             : "no answer";
    sqlite3_finalize(q);
    return result;
}

TEST(Library, IdentityByContent) {
    TempFolder folder;
    const auto library = openLibrary(folder.file("lib.sqlite"));
    // Real files, for the test of whether a moved file's old path is gone.
    const std::string a = folder.file("a.k2cap");
    const std::string b = folder.file("b.k2cap");
    librarytest::writeBytes(a, {1});

    EXPECT_EQ(add(*library, summary(a, "h1", {60.0})), ImportOutcome::Added);
    EXPECT_EQ(add(*library, summary(a, "h1", {60.0})), ImportOutcome::Unchanged);
    // A copy under another name, the first still there: the same session, listed once.
    librarytest::writeBytes(b, {1});
    EXPECT_EQ(add(*library, summary(b, "h1", {60.0})), ImportOutcome::Unchanged);
    Error error;
    EXPECT_EQ(paths(library->list({}, error)), std::vector<std::string>{a});
    // Moved: the old path is gone, the session follows the file.
    std::filesystem::remove(a);
    EXPECT_EQ(add(*library, summary(b, "h1", {60.0})), ImportOutcome::Updated);
    EXPECT_EQ(paths(library->list({}, error)), std::vector<std::string>{b});
    // Changed in place: read again, the new laps replace the old.
    EXPECT_EQ(add(*library, summary(b, "h2", {55.0, 54.0})), ImportOutcome::Updated);
    const std::vector<SessionRow> rows = library->list({}, error);
    ASSERT_EQ(rows.size(), 1U);
    // The row's summary must follow the new laps of 55.0 and 54.0: two laps, the second the best.
    // The count of stored laps below shows that the old lap of 60.0 is gone rather than kept
    // beside them.
    EXPECT_EQ(rows[0].laps, 2);
    EXPECT_EQ(rows[0].bestLap, 2);
    EXPECT_DOUBLE_EQ(rows[0].bestLapTime, 54.0);
    EXPECT_EQ(library->laps(rows[0].id, error).size(), 2U);
    // Touched only: nothing to read next time.
    EXPECT_TRUE(library->isCurrent(b, rows[0].size, 1, "", error));
    // Another modification time or another configuration is enough on its own to have the file
    // read again, even when its size is the same.
    EXPECT_FALSE(library->isCurrent(b, rows[0].size, 2, "", error));
    EXPECT_FALSE(library->isCurrent(b, rows[0].size, 1, "other configuration", error));
    EXPECT_TRUE(error.ok()) << error.message;
}

TEST(Library, CircuitsFromTheBeaconsPosition) {
    TempFolder folder;
    const auto library = openLibrary(folder.file("lib.sqlite"));
    // 0.0001 degrees of latitude is 11.1 m.
    const struct Case {
        const char* path;
        double latitude;
        double longitude;
        bool sameAsFirst;
    } cases[] = {
        {"/r/first", 52.0, -1.0, true},          {"/r/20m-north", 52.00018, -1.0, true},
        {"/r/30m-east", 52.0, -0.99956, true},  // 0.00044 degrees of longitude at 52 N
        {"/r/200m-north", 52.0018, -1.0, false}, {"/r/other-side", 52.0, 1.0, false},
    };
    std::int64_t first = 0;
    for (const Case& c : cases) {
        // The path serves as the hash too, so each case is a session of its own rather than a copy
        // of the one before.
        add(*library, summary(c.path, c.path, {60.0}, c.latitude, c.longitude));
        Error error;
        Filter filter;
        // The path as filter text picks out the one session just added.
        filter.text = c.path;
        const std::vector<SessionRow> rows = library->list(filter, error);
        ASSERT_EQ(rows.size(), 1U) << c.path;
        // Zero means that no circuit has been noted yet. That works because zero is not a
        // circuit's id: in a filter it stands for sessions without a circuit.
        if (first == 0) first = rows[0].circuitId;
        EXPECT_EQ(rows[0].circuitId == first, c.sameAsFirst) << c.path;
    }
    add(*library, summary("/r/no-beacon", "nb", {60.0}));
    Error error;
    std::vector<CircuitRow> circuits = library->circuits(error);
    // The session without a beacon adds no circuit to the three.
    ASSERT_EQ(circuits.size(), 3U);
    // Named by the user; the name shows in the list and in the best laps.
    EXPECT_TRUE(library->nameCircuit(first, "Brands", error));
    Filter byCircuit;
    byCircuit.circuitId = first;
    EXPECT_EQ(library->list(byCircuit, error).size(), 3U);
    // Zero selects the sessions without a circuit; the filters of the next test use -1 to leave
    // the circuit open.
    byCircuit.circuitId = 0;
    EXPECT_EQ(paths(library->list(byCircuit, error)), std::vector<std::string>{"/r/no-beacon"});
    const std::vector<BestLapRow> best = library->best(error);
    // One row for each circuit; the session without a circuit has a lap but no place in this
    // table.
    ASSERT_EQ(best.size(), 3U);
    EXPECT_EQ(best.back().circuit, "Brands");  // by label: the coordinates' digits come first
    EXPECT_EQ(CircuitLabel("", 52.0, -1.0), "52.00000, -1.00000");
    EXPECT_TRUE(error.ok()) << error.message;
}

TEST(Library, ListFiltersAndSortsByBestLap) {
    TempFolder folder;
    const auto library = openLibrary(folder.file("lib.sqlite"));
    add(*library, summary("/season/q1.k2cap", "1", {81.0, 79.5}, 52.0, -1.0, 1'000'000'000'000));
    add(*library, summary("/season/race.k2cap", "2", {78.25}, 52.0, -1.0, 2'000'000'000'000));
    add(*library, summary("/season/no laps.bin", "3", {}, NAN, NAN, 3'000'000'000'000));
    add(*library, summary("/other/100%_it's.k2cap", "4", {90.0}, 40.0, 2.0, 4'000'000'000'000));
    // The filters are filled by position: circuit, from, to, text. -1 and the two INT64 limits
    // leave the first three open, so each case tests a single condition. The order follows the
    // best laps: 78.25, 79.5, 90.0, then the session with none. If "%_" acted as a pattern it
    // would match every path, not just the one that contains it.
    const struct Case {
        const char* name;
        Filter filter;
        std::vector<std::string> expected;
    } cases[] = {
        {"all, fastest first, no laps last",
         {},
         {"/season/race.k2cap", "/season/q1.k2cap", "/other/100%_it's.k2cap",
          "/season/no laps.bin"}},
        {"text, any case", {-1, INT64_MIN, INT64_MAX, "RACE"}, {"/season/race.k2cap"}},
        {"pattern characters are plain text",
         {-1, INT64_MIN, INT64_MAX, "%_"},
         {"/other/100%_it's.k2cap"}},
        {"quotes are plain text", {-1, INT64_MIN, INT64_MAX, "it's"}, {"/other/100%_it's.k2cap"}},
        {"SQL is plain text", {-1, INT64_MIN, INT64_MAX, "'; DROP TABLE sessions; --"}, {}},
        {"dates: from inclusive, to exclusive",
         {-1, 2'000'000'000'000, 4'000'000'000'000, ""},
         {"/season/race.k2cap", "/season/no laps.bin"}},
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_EQ(paths(library->list(c.filter, error)), c.expected) << c.name;
        EXPECT_TRUE(error.ok()) << error.message;
    }
    Error error;
    EXPECT_EQ(library->list({}, error).size(), 4U);  // still all there
    const std::vector<BestLapRow> best = library->best(error);
    // Two circuits have laps, and the first shows only its fastest: 78.25 from race.k2cap, not
    // 79.5 from q1.k2cap.
    ASSERT_EQ(best.size(), 2U);
    // Labels made of coordinates hold a comma and are therefore quoted; the percent sign and the
    // apostrophe in the path need no quotes.
    EXPECT_EQ(BestCsv(best),
              "Circuit,File,Lap,Lap Time [s]\n"
              "\"40.00000, 2.00000\",/other/100%_it's.k2cap,1,90.000\n"
              "\"52.00000, -1.00000\",/season/race.k2cap,1,78.250\n");
    const std::vector<SessionRow> rows =
        library->list({-1, INT64_MIN, INT64_MAX, "season/"}, error);
    // A start of 2'000'000'000'000 microseconds is 2,000,000 seconds: 23 days and 3:33:20, hence
    // 24 January 1970. The duration of 88.250 is 5 + 78.25 + 5.
    EXPECT_EQ(ListCsv(rows),
              "File,Start,Duration [s],Circuit,Laps,Best Lap [s]\n"
              "/season/race.k2cap,1970-01-24T03:33:20Z,88.250,\"52.00000, -1.00000\",1,78.250\n"
              "/season/q1.k2cap,1970-01-12T13:46:40Z,170.500,\"52.00000, -1.00000\",2,79.500\n"
              "/season/no laps.bin,1970-02-04T17:20:00Z,10.000,,0,\n");
}

TEST(Library, RemoveAFileOrAFolder) {
    TempFolder folder;
    const auto library = openLibrary(folder.file("lib.sqlite"));
    // Two of the paths are traps for removing the folder /a: /ab/z only shares its first letters,
    // and /a%/w holds a pattern character of SQL's LIKE.
    for (const char* path : {"/a/x.k2cap", "/a/b/y.k2cap", "/ab/z.k2cap", "/a%/w.k2cap"}) {
        add(*library, summary(path, path));
    }
    Error error;
    EXPECT_EQ(library->remove("/a/x.k2cap", error), 1);
    EXPECT_EQ(library->remove("/a/", error), 1);  // /a/b/y, not /ab/z nor /a%/w
    // A path that matches nothing gives 0 and is not an error.
    EXPECT_EQ(library->remove("/nothing", error), 0);
    EXPECT_EQ(paths(library->list({}, error)),
              (std::vector<std::string>{"/ab/z.k2cap", "/a%/w.k2cap"}));
    EXPECT_TRUE(error.ok()) << error.message;
}

TEST(Library, SchemaVersions) {
    TempFolder folder;
    const std::string path = folder.file("lib.sqlite");
    { (void)openLibrary(path); }
    // The library opened in the block above is closed again by now, so the file can be changed
    // through a plain SQLite connection.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string error;
    EXPECT_EQ(SchemaVersion(db, error), CurrentSchemaVersion());
    // A later step is applied once, in order, and the version follows.
    std::vector<std::string_view> steps(Migrations().begin(), Migrations().end());
    // Without IF NOT EXISTS this statement fails when run a second time, so the repeated Migrate
    // below can succeed only by skipping it.
    steps.push_back("CREATE TABLE notes (session_id INTEGER, text TEXT NOT NULL);");
    ASSERT_TRUE(Migrate(db, steps, error)) << error;
    EXPECT_EQ(SchemaVersion(db, error), CurrentSchemaVersion() + 1);
    ASSERT_TRUE(Migrate(db, steps, error)) << error;  // nothing left to do
    // A failing step leaves the library as it was.
    steps.push_back("CREATE TABLE broken (;");
    // The earlier steps are already applied, so only the broken one runs. The version must not
    // move, or the step would count as done.
    EXPECT_FALSE(Migrate(db, steps, error));
    EXPECT_EQ(SchemaVersion(db, error), CurrentSchemaVersion() + 1);
    sqlite3_close(db);

    // This program refuses the later library rather than write into what it does not know.
    Error openError;
    EXPECT_FALSE(Library::open(path, {}, openError));
    EXPECT_NE(openError.message.find("later version"), std::string::npos) << openError.message;
    // Opening for reading only is refused as well, since the tables may have a meaning this
    // program does not know.
    EXPECT_FALSE(Library::open(path, {true, 100}, openError));

    // A file that is no library is named as such.
    const std::string other = folder.file("notes.txt");
    // 4096 bytes are more than SQLite's 100-byte file header, so the file is refused for its
    // content and not for being too short.
    librarytest::writeBytes(other, std::vector<std::uint8_t>(4096, 'x'));
    EXPECT_FALSE(Library::open(other, {}, openError));
    EXPECT_NE(openError.message.find("not a session library"), std::string::npos)
        << openError.message;
}

// A library of the first version (laps without sectors) is brought up to date when opened, for
// reading as well, its sessions kept as they were; the next import of a file reads it again for
// its sectors, keeping the alarm crossings held.
TEST(Library, AFirstVersionLibraryGainsSectorsOnTheNextImport) {
    TempFolder folder;
    const std::string path = folder.file("lib.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        std::string error;
        // Only the first step is applied. The rows below must go in by plain SQL, because
        // Library::open would bring the file up to date first.
        ASSERT_TRUE(Migrate(db, Migrations().first(1), error)) << error;
        // A session as the first version stored it.
        ASSERT_EQ(sqlite3_exec(db, R"sql(
INSERT INTO circuits (id, name, latitude, longitude) VALUES (1, 'Home', 52.0, -1.0);
INSERT INTO sessions (id, path, file_size, modified_ns, content_hash, status, reason, capture,
    start_us, duration, messages, stream_bytes, skipped_bytes, time_source, circuit_id,
    lap_count, best_lap, best_lap_time, config_hash, indexed_us)
VALUES (7, '/data/a.k2cap', 1001, 1, 'a', 'ok', '', 1, 1700000000000000, 131.0, 500, 900, 0,
    'time pulse', 1, 2, 2, 60.0, 'cfg', 1);
INSERT INTO laps (session_id, number, start_time, lap_time) VALUES (7, 1, 5.0, 61.0),
    (7, 2, 66.0, 60.0);
INSERT INTO alarm_crossings (session_id, channel, channel_name, kind, crossing_time, lap, value)
    VALUES (7, 3, 'Oil', 'high', 12.5, 1, 6.5);
)sql",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Makes sure the library really starts at version 1; otherwise the rest would pass without
        // a migration to test.
        EXPECT_EQ(SchemaVersion(db, error), 1);
        sqlite3_close(db);
    }
    Error error;
    {
        const auto reader = openLibrary(path, {true, kDefaultBusyTimeoutMs});
        ASSERT_TRUE(reader);
        const std::vector<SessionRow> rows = reader->list({}, error);
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].circuit, "Home");
        EXPECT_EQ(rows[0].bestLapTime, 60.0);
        const engineering::LapTableData table = reader->lapTable(rows[0].id, error);
        ASSERT_EQ(table.rows.size(), 2U);
        // Laps stored before sectors existed give empty lists, not zeros that could pass for
        // times.
        EXPECT_TRUE(table.sectors.empty());
        EXPECT_TRUE(table.rows[0].sectors.empty());
        std::string why;
        EXPECT_EQ(SchemaVersion(reader->handle(), why), CurrentSchemaVersion());
    }
    const auto library = openLibrary(path);
    // The file's size and time are as held, yet it is read again.
    EXPECT_FALSE(library->isCurrent("/data/a.k2cap", 1001, 1, "", error));
    // Path, size 1001, time 1 and hash "a" all equal the stored row, so the missing sectors are
    // the only reason for this import to count as an update.
    FileSummary s = summary("/data/a.k2cap", "a", {61.0, 60.0}, 52.0, -1.0);
    s.sectorBoundaries = {1000.0, 2000.0};
    // Two boundaries make three sectors to a lap. NaN marks the second lap's middle sector as not
    // timed.
    s.sectorTimes = {{20.0, 21.0, 20.0}, {19.5, NAN, 20.5}};
    EXPECT_EQ(add(*library, s), ImportOutcome::Updated);
    // The summary sets no configuration hash, yet "cfg" from the old row is the one that now
    // counts as current: the update kept it along with the alarm crossings. With the sectors
    // stored, the same summary changes nothing more.
    EXPECT_TRUE(library->isCurrent("/data/a.k2cap", 1001, 1, "cfg", error));
    EXPECT_EQ(add(*library, s), ImportOutcome::Unchanged);

    const std::int64_t id = library->sessionOf("/data/a.k2cap", error);
    ASSERT_NE(id, 0);
    const engineering::LapTableData table = library->lapTable(id, error);
    EXPECT_TRUE(error.ok()) << error.message;
    EXPECT_EQ(table.sectors, (std::vector<double>{1000.0, 2000.0}));
    ASSERT_EQ(table.rows.size(), 2U);
    EXPECT_EQ(table.rows[0].sectors, (std::vector<double>{20.0, 21.0, 20.0}));
    EXPECT_TRUE(std::isnan(table.rows[1].sectors[1]));
    EXPECT_TRUE(table.rows[1].best);
    // Each sector's best is picked on its own: 19.5 from lap 2, 21.0 from lap 1 because lap 2 has
    // no time there, and 20.0 from lap 1 against 20.5. The laps below name these sources.
    EXPECT_EQ(table.best.sectorTimes, (std::vector<double>{19.5, 21.0, 20.0}));
    EXPECT_EQ(table.best.laps, (std::vector<int>{2, 1, 1}));
    // The crossing comes from the old row, since the imported summary carries none.
    const std::vector<AlarmEvent> alarms = library->alarms(id, error);
    ASSERT_EQ(alarms.size(), 1U);
    EXPECT_EQ(alarms[0].name, "Oil");
    EXPECT_EQ(library->list({}, error)[0].circuit, "Home");
    EXPECT_EQ(integrity(library->handle()), "ok");
}

TEST(Library, BestSectorsOfEachCircuit) {
    TempFolder folder;
    const auto library = openLibrary(folder.file("lib.sqlite"));
    // Takes the summary by value and returns it with times for three sectors, one inner list for
    // each lap. The last argument of each summary() call below is the start time, which settles
    // which of two equal sector times came first.
    const auto withSectors = [](FileSummary s, std::vector<std::vector<double>> times) {
        s.sectorBoundaries = {1000.0, 2000.0};
        s.sectorTimes = std::move(times);
        return s;
    };
    add(*library, withSectors(summary("/d/a.k2cap", "a", {61.0, 60.0}, 52.0, -1.0, 100),
                              {{20.0, 21.0, 20.0}, {19.5, NAN, 20.5}}));
    // Sector 3 as fast as a's but later: a's stays the best.
    add(*library, withSectors(summary("/d/b.k2cap", "b", {60.25}, 52.0001, -1.0, 200),
                              {{20.0, 20.25, 20.0}}));
    // At 58.0 this is the fastest lap on the circuit, but without sector times it must not affect
    // the table.
    add(*library, summary("/d/c.k2cap", "c", {58.0}, 52.0, -1.0001, 300));  // no distance
    add(*library,
        withSectors(summary("/d/d.k2cap", "d", {90.0}, 48.0, 2.0, 400), {{30.0, NAN, NAN}}));
    Error error;
    // a, b and c lie within about 13 m of one another and share a circuit, while d is far away, so
    // latitude 50 tells the two apart. The names also fix the order of the rows, Alpha before
    // Beta.
    for (const CircuitRow& circuit : library->circuits(error)) {
        ASSERT_TRUE(
            library->nameCircuit(circuit.id, circuit.latitude > 50 ? "Alpha" : "Beta", error));
    }
    const std::vector<BestSectorRow> rows = library->bestSectors(error);
    EXPECT_TRUE(error.ok()) << error.message;
    // Alpha's total mixes two sessions: 19.5 + 20.25 + 20.0 = 59.75. Beta has a time for one
    // sector of three, so its total stays empty rather than showing 30.000.
    EXPECT_EQ(SectorsCsv(rows),
              "Circuit,Sector,File,Lap,Sector Time [s]\n"
              "Alpha,1,/d/a.k2cap,2,19.500\n"
              "Alpha,2,/d/b.k2cap,1,20.250\n"
              "Alpha,3,/d/a.k2cap,1,20.000\n"
              "Alpha,Theoretical Best,,,59.750\n"
              "Beta,1,/d/d.k2cap,1,30.000\n"
              "Beta,Theoretical Best,,,\n");
    // Beta sorts last, so the last row carries its id. Asking for that circuit alone gives just
    // its one timed sector.
    const std::int64_t beta = rows.back().circuitId;
    EXPECT_EQ(library->bestSectors(error, beta).size(), 1U);
    // A session removed takes its sectors with it.
    EXPECT_EQ(library->remove("/d/b.k2cap", error), 1);
    const std::vector<BestSectorRow> after = library->bestSectors(error);
    // Alpha still has three sectors and Beta one. With b gone, the second sector falls back to
    // 21.0 from a.
    ASSERT_EQ(after.size(), 4U);
    EXPECT_EQ(after[1].path, "/d/a.k2cap");
    EXPECT_EQ(after[1].time, 21.0);
}

TEST(Library, ReadOnlyAndFullDiskLeaveTheLibraryAsItWas) {
    TempFolder folder;
    const std::string path = folder.file("lib.sqlite");
    {
        const auto library = openLibrary(path);
        add(*library, summary("/first", "first", {60.0}));
    }
    {
        const auto readOnly = openLibrary(path, {true, 100});
        Error error;
        // Opening for reading succeeds; the refusal comes with the first write, and its message
        // must name the library's file.
        EXPECT_EQ(readOnly->import(summary("/second", "second"), error), ImportOutcome::Failed);
        EXPECT_EQ(error.code, SQLITE_READONLY);
        EXPECT_NE(error.message.find("read-only"), std::string::npos) << error.message;
        EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
    }
    {
        const auto library = openLibrary(path);
        // The disk fills up: no page beyond those the library has.
        ASSERT_EQ(sqlite3_exec(library->handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(library->handle(), "PRAGMA page_count", -1, &q, nullptr);
        sqlite3_step(q);
        // A limit equal to the present page count lets the file grow by nothing, so a write that
        // needs a new page fails with SQLITE_FULL. SQLite keeps this limit for the connection only
        // and not in the file. The count must be read before the statement is finalized.
        const std::string limit =
            "PRAGMA max_page_count = " + std::to_string(sqlite3_column_int(q, 0));
        sqlite3_finalize(q);
        ASSERT_EQ(sqlite3_exec(library->handle(), limit.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // 5000 laps need far more room than the free space in the existing pages, so the import
        // fails part of the way through.
        FileSummary big = summary("/big", "big", std::vector<double>(5000, 61.0));
        Error error;
        EXPECT_EQ(library->import(big, error), ImportOutcome::Failed);
        EXPECT_EQ(error.code, SQLITE_FULL);
        EXPECT_NE(error.message.find("the disk is full"), std::string::npos) << error.message;
        // The failed import must leave no part of itself: the session and the laps written before
        // the disk was full are undone together.
        EXPECT_EQ(paths(library->list({}, error)), std::vector<std::string>{"/first"});
        EXPECT_EQ(integrity(library->handle()), "ok");
    }
}

TEST(Library, AReaderIsNotHeldUpByAWriterAndWritersWaitTheirTurn) {
    TempFolder folder;
    const std::string path = folder.file("lib.sqlite");
    const auto writer = openLibrary(path);
    // This connection may write too, but waits only 200 ms for a lock, which keeps the busy case
    // below short.
    const auto reader = openLibrary(path, {false, 200});
    add(*writer, summary("/one", "one"));
    // Another program holds a write transaction (an import under way).
    ASSERT_EQ(sqlite3_exec(writer->handle(), "BEGIN IMMEDIATE; DELETE FROM sessions;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    Error error;
    // The other connection's DELETE is not committed, so the reader still sees the last committed
    // state, with /one in it.
    EXPECT_EQ(paths(reader->list({}, error)), std::vector<std::string>{"/one"});  // at once
    EXPECT_TRUE(error.ok()) << error.message;
    // A second writer waits the busy timeout, then says so, writing nothing.
    EXPECT_EQ(reader->import(summary("/two", "two"), error), ImportOutcome::Failed);
    EXPECT_EQ(error.code, SQLITE_BUSY);
    EXPECT_NE(error.message.find("busy"), std::string::npos) << error.message;
    // Ends the other program's transaction: its lock is released and the deleted row is back,
    // which is why two sessions are listed at the end.
    ASSERT_EQ(sqlite3_exec(writer->handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    // Clears the busy error, so that the last list() starts with an empty one.
    error = {};
    EXPECT_EQ(add(*reader, summary("/two", "two")), ImportOutcome::Added);
    EXPECT_EQ(reader->list({}, error).size(), 2U);
}

TEST(Library, DefaultPathFollowsXdg) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    // The values are copied because setenv may invalidate the text that getenv points to.
    // Afterwards savedData serves only to tell whether the variable was set.
    const std::string saved = savedData != nullptr ? savedData : "";
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("XDG_DATA_HOME", "/data/me", 1);
    EXPECT_EQ(DefaultLibraryPath(), "/data/me/dashtools/sessions.sqlite");
    ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
    ::setenv("HOME", "/home/me", 1);
    EXPECT_EQ(DefaultLibraryPath(), "/home/me/.local/share/dashtools/sessions.sqlite");
    // A variable that was not set is removed again, since leaving it empty would not restore the
    // environment that other tests run in.
    if (savedData != nullptr) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
