#pragma once
// How much a busy link adds to the idle round trip, and the letter that sums it up. Grades are
// never stored: they follow from the stored figures whenever a result is read.

#include <optional>
#include <string>

#include "app/records/records.hpp"

namespace tavrolin::app {

// Loaded median minus idle median, at least 0; nothing when either is missing.
std::optional<double> added_latency_ms(std::optional<double> loaded_p50_ms, std::optional<double> idle_median_ms);

// "A+" below 5 ms, "A" below 30, "B" below 60, "C" below 200, "D" below 400, "F" from 400.
std::string grade_for_added_latency(double added_ms);

std::optional<double> upload_added_latency_ms(const TestResult& result);
std::optional<double> download_added_latency_ms(const TestResult& result);
// The worse direction's added latency; the other one's when a direction has none.
std::optional<double> load_added_latency_ms(const TestResult& result);

std::optional<std::string> upload_grade(const TestResult& result);
std::optional<std::string> download_grade(const TestResult& result);
std::optional<std::string> load_grade(const TestResult& result);

}  // namespace tavrolin::app
