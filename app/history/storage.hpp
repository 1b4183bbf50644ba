#pragma once
// The history of finished tests in one SQLite table. Every operation opens its own connection
// and closes it before returning, so callers on any thread may use these at the same time; the
// engine's file locking orders them.

#include <string>
#include <vector>

#include "app/history/run_samples.hpp"
#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// Creates the table when missing and brings an older layout up to date.
Result<void> init_db(const std::string& path);

Result<void> save_result(const std::string& path, const TestResult& result);

// The result and the samples its chart drew, in one transaction.
Result<void> save_result(const std::string& path, const TestResult& result, const RunSamples& samples);

// One stored run: its result, and its samples unless it was stored before they were kept.
struct StoredRun {
    TestResult result;
    std::optional<RunSamples> samples;
};

// The run with this id, or nothing when there is none. Damaged samples fail the read.
Result<std::optional<StoredRun>> get_run(const std::string& path, const std::string& id);

// Deletes one run with its samples; false when there was no such run.
Result<bool> delete_result(const std::string& path, const std::string& id);

// Every stored result, newest first. One row that does not convert fails the whole read.
Result<std::vector<TestResult>> get_all_results(const std::string& path);

// Deletes every row and every run's samples; the tables stay.
Result<void> clear_all(const std::string& path);

}  // namespace tavrolin::app
