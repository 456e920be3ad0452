// Test support: the whole content of an SQLite payroll database as text, to show that a run
// that failed or was killed left it exactly as it was, or exactly as a complete run leaves it;
// and running SQL on one, to set a setting or damage a row.
//
// For tests only; one thread at a time per database.
#ifndef TRELM_TESTING_DB_DUMP_H
#define TRELM_TESTING_DB_DUMP_H

#include <filesystem>
#include <set>
#include <string>

namespace trelm::testing {

// Every table's definition and every row, tables by name and rows in storage order, each value
// with its type ("NULL", "i:42", "r:0.5" read back exactly, "t:'text'"); the values of columns
// named in masked (such as the clock times of a run) show as "*". Opening the database rolls
// back what a killed writer left half done, as any later reader's open does. Throws
// std::runtime_error with SQLite's text when the database cannot be read.
std::string dump_database(const std::filesystem::path& path, const std::set<std::string>& masked = {});

// The first column of the first row that sql gives, as text ("" for NULL or no row); throws
// std::runtime_error with SQLite's text when it fails.
std::string query_text(const std::filesystem::path& path, const std::string& sql);

// Runs sql (one or more statements) on the database; throws std::runtime_error with SQLite's
// text when it fails.
void exec_sql(const std::filesystem::path& path, const std::string& sql);

} // namespace trelm::testing

#endif // TRELM_TESTING_DB_DUMP_H
