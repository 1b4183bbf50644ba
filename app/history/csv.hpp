#pragma once
// The history as one CSV text: a header of the field names, then one row per result in the order
// given.

#include <string>
#include <vector>

#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

std::string to_csv(const std::vector<TestResult>& results);

// The whole stored history, newest first, or the database error.
Result<std::string> export_csv(const std::string& path);

}  // namespace tavrolin::app
