/*
 * Turns the samples and pings gathered during a run into its final figures. The rate functions
 * subtract two cumulative samples and share mbps_of; they expect a series in time order.
 * loaded_figures sorts pings into answered and lost, and assemble_browser_result combines the
 * finished figures with their grades.
 */
#include "app/browser_test/run_figures.hpp"

#include <algorithm>

#include "app/records/load_grade.hpp"

namespace tavrolin::app {

double mbps_of(std::uint64_t bytes, std::int64_t ms) {
    if (ms <= 0) return 0;
    // Bits per microsecond equal megabits per second: 12,500,000 bytes in 1000 ms are 100,000,000
    // / 1,000,000 = 100.
    return static_cast<double>(bytes) * 8.0 / (static_cast<double>(ms) * 1000.0);
}

std::optional<double> measured_mbps(const std::vector<BytesAt>& series, std::int64_t end_ms, std::int64_t warm_up_ms) {
    const auto start = std::find_if(series.begin(), series.end(),
                                    [&](const BytesAt& sample) { return sample.elapsed_ms >= warm_up_ms; });
    // Searched from the back to find the latest sample in time. With samples at 1900, 2100, 9900
    // and 10200 ms, an end of 10000 and a warm-up of 2000, the window runs from 2100 to 9900.
    const auto last = std::find_if(series.rbegin(), series.rend(),
                                   [&](const BytesAt& sample) { return sample.elapsed_ms <= end_ms; });
    if (start == series.end() || last == series.rend()) return std::nullopt;
    const auto& from = *start;
    const auto& to = *last;
    // Also guards the unsigned subtraction below, which would wrap if the byte count went down.
    if (to.elapsed_ms <= from.elapsed_ms || to.bytes <= from.bytes) return std::nullopt;
    return mbps_of(to.bytes - from.bytes, to.elapsed_ms - from.elapsed_ms);
}

double recent_mbps(const std::vector<BytesAt>& series, std::int64_t span_ms) {
    if (series.size() < 2) return 0;
    const auto& to = series.back();
    auto from = std::find_if(series.begin(), series.end(),
                             [&](const BytesAt& sample) { return sample.elapsed_ms >= to.elapsed_ms - span_ms; });
    // When the last sample is alone in the span there is no interval to measure, and the rate is
    // 0.
    if (from == series.end() || from->elapsed_ms >= to.elapsed_ms || from->bytes > to.bytes) return 0;
    return mbps_of(to.bytes - from->bytes, to.elapsed_ms - from->elapsed_ms);
}

LoadedFigures loaded_figures(const std::vector<ProbePing>& pings, std::int64_t now_ms, std::int64_t warm_up_ms,
                             std::int64_t lost_after_ms) {
    std::vector<double> answered;
    std::uint32_t lost = 0;
    for (const auto& ping : pings) {
        if (ping.sent_ms < warm_up_ms) continue;
        if (ping.rtt_ms && *ping.rtt_ms <= static_cast<double>(lost_after_ms))
            answered.push_back(*ping.rtt_ms);
        else if (ping.rtt_ms || now_ms - ping.sent_ms > lost_after_ms)
            ++lost;
    }
    return summarize_loaded(std::move(answered), lost);
}

BrowserRunResult assemble_browser_result(const BrowserRunFigures& figures) {
    // The grades read a result's stored figures: fill those a browser run has.
    TestResult graded{};
    graded.latency_median_ms = figures.idle.median_ms;
    graded.download_loaded_p50_ms = figures.download_loaded.p50_ms;
    graded.upload_loaded_p50_ms = figures.upload_loaded.p50_ms;
    // Filled by position, so the order must follow the fields of BrowserRunResult; two swapped
    // doubles would still compile.
    return BrowserRunResult{figures.server_name,
                            figures.download_mbps,
                            figures.upload_mbps,
                            figures.idle.median_ms,
                            figures.idle.jitter_ms,
                            figures.download_loaded.p50_ms,
                            figures.upload_loaded.p50_ms,
                            download_grade(graded),
                            upload_grade(graded),
                            load_grade(graded),
                            figures.duration_secs,
                            figures.streams,
                            figures.download_bytes + figures.upload_bytes};
}

}  // namespace tavrolin::app
