#pragma once
// The arithmetic of a browser run, apart from any socket: rates from (time, bytes) series, the
// figures of the pings under load, and the finished run with the engine's own latency figures and
// grades, so a browser run is judged exactly like a test between two copies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/client/latency.hpp"
#include "app/client/loaded_figures.hpp"

namespace tavrolin::app {

// A direction's first two seconds carry the streams' ramp-up: they are left out of its rate.
inline constexpr std::int64_t RATE_WARM_UP_MS = 2000;

// Cumulative bytes of a direction at a time on that direction's clock (ms since it began).
struct BytesAt {
    std::int64_t elapsed_ms = 0;
    std::uint64_t bytes = 0;
};

// Megabits per second for `bytes` in `ms`.
double mbps_of(std::uint64_t bytes, std::int64_t ms);

// Bytes in the measured window divided by the window: from the first sample at or after the
// warm-up to the last sample at or before `end_ms`. Nothing when that window is empty or no byte
// arrived in it.
std::optional<double> measured_mbps(const std::vector<BytesAt>& series, std::int64_t end_ms,
                                    std::int64_t warm_up_ms = RATE_WARM_UP_MS);

// The live figure: the rate over the last `span_ms` of the series (all of it when shorter); 0
// with fewer than two samples.
double recent_mbps(const std::vector<BytesAt>& series, std::int64_t span_ms = 1000);

// One ping frame sent under load, on its direction's clock; `rtt_ms` once answered.
struct ProbePing {
    std::int64_t sent_ms = 0;
    std::optional<double> rtt_ms;
};

// The pings of one direction judged at `now_ms`: those sent in the first second are left out,
// an answer later than `lost_after_ms` (or none by then) counts as lost, and a ping still within
// that time is left out.
LoadedFigures loaded_figures(const std::vector<ProbePing>& pings, std::int64_t now_ms, std::int64_t warm_up_ms,
                             std::int64_t lost_after_ms);

struct BrowserRunResult {
    std::string server_name;
    double download_mbps = 0;
    double upload_mbps = 0;
    double latency_median_ms = 0;
    double latency_jitter_ms = 0;
    std::optional<double> download_loaded_p50_ms;
    std::optional<double> upload_loaded_p50_ms;
    std::optional<std::string> download_grade;
    std::optional<std::string> upload_grade;
    std::optional<std::string> load_grade;
    std::uint64_t duration_secs = 0;
    std::uint32_t streams = 0;
    std::uint64_t data_bytes = 0;
};

struct BrowserRunFigures {
    std::string server_name;
    LatencyStats idle;
    double download_mbps = 0;
    double upload_mbps = 0;
    LoadedFigures download_loaded;
    LoadedFigures upload_loaded;
    std::uint64_t duration_secs = 0;
    std::uint32_t streams = 0;
    std::uint64_t download_bytes = 0;
    std::uint64_t upload_bytes = 0;
};

// The finished run, graded with the same bands as a test between two copies.
BrowserRunResult assemble_browser_result(const BrowserRunFigures& figures);

}  // namespace tavrolin::app
