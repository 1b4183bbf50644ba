#pragma once
// The history of finished tests in one SQLite table. Every operation opens its own connection
// and closes it before returning, so callers on any thread may use these at the same time; the
// engine's file locking orders them.

#include <string>
#include <vector>

#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// Creates the table when missing and brings an older layout up to date.
Result<void> init_db(const std::string& path);

Result<void> save_result(const std::string& path, const TestResult& result);

// Every stored result, newest first. One row that does not convert fails the whole read.
Result<std::vector<TestResult>> get_all_results(const std::string& path);

// Deletes every row; the table stays.
Result<void> clear_all(const std::string& path);

}  // namespace tavrolin::app
