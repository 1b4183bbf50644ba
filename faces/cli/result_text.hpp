#pragma once
// How results read in the terminal: one finished test as a small table, the history as one line
// per test.

#include <string>
#include <vector>

#include "app/records/records.hpp"

namespace tavrolin::app {

std::string format_result_table(const TestResult& result);

std::string format_history_table(const std::vector<TestResult>& results);

}  // namespace tavrolin::app
