#pragma once
// The figures of both directions at once, read against each direction alone. Like the grades
// they are never stored: they follow from the stored rates whenever a result is read.

#include <optional>
#include <string>
#include <vector>

#include "app/records/records.hpp"

namespace tavrolin::app {

// Below this share of its own one-way rate a direction has collapsed while the other one ran:
// what a link that carries one direction at a time (most Wi-Fi, a half-duplex port) does.
inline constexpr double COLLAPSE_SHARE_PCT = 50;

std::optional<double> both_sum_mbps(const TestResult& result);
// A direction's rate during the phase as a share of its one-way rate, in percent; nothing when the
// phase did not run or the one-way rate was 0.
std::optional<double> both_upload_share_pct(const TestResult& result);
std::optional<double> both_download_share_pct(const TestResult& result);

std::optional<double> both_added_latency_ms(const TestResult& result);
std::optional<std::string> both_grade(const TestResult& result);

// "upload" and/or "download": the directions that kept less than COLLAPSE_SHARE_PCT of their solo rate.
std::vector<std::string> collapsed_directions(const TestResult& result);

}  // namespace tavrolin::app
