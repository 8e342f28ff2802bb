// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's schema and its versions. Version n of a library is the result of the first n
// steps of Migrations(); a library records its version in the table schema_version, and an older
// one is brought up to date in one transaction when opened. Steps are only ever appended: a
// released step never changes.
//
// The SQL keeps to what PostgreSQL also reads (BIGINT, DOUBLE PRECISION, TEXT, INTEGER PRIMARY
// KEY ids given by the database, INSERT ... RETURNING), so that a team can move a library to a
// server database; see docs/session-library.md.

#include <span>
#include <string>
#include <string_view>

struct sqlite3;

namespace sessionlibrary {

// Step i brings a library from version i to version i + 1.
[[nodiscard]] std::span<const std::string_view> Migrations();
[[nodiscard]] int CurrentSchemaVersion();

// The library's version: 0 for a new (empty) file; -1 with `error` set when it cannot be read.
[[nodiscard]] int SchemaVersion(sqlite3* db, std::string& error);

// Applies the steps the library lacks, all in one transaction. Refuses a library of a later
// version than `steps` knows, with `error` naming both versions. `code`, when given, gets
// SQLite's result code of a failed statement (0 for a refused version).
[[nodiscard]] bool Migrate(sqlite3* db, std::span<const std::string_view> steps, std::string& error,
                           int* code = nullptr);

}  // namespace sessionlibrary
