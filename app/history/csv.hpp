#pragma once
// The history as one CSV text: a fixed header, then one row per result in the order given.

#include <string>
#include <vector>

#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr const char* CSV_HEADER =
    "id,timestamp,remote_name,remote_ip,upload_mbps,download_mbps,duration_secs,latency_min_ms,"
    "latency_avg_ms,latency_max_ms,latency_jitter_ms,latency_loss_pct,parallel_streams";

std::string to_csv(const std::vector<TestResult>& results);

// The whole stored history, newest first, or the database error.
Result<std::string> export_csv(const std::string& path);

}  // namespace tavrolin::app
