/*
 * Compares the phase that runs both directions at once with the one-way figures of the same
 * result. Rates become shares through share_pct, latency goes through the helpers of load_grade,
 * and a missing input comes out as an empty optional, not as zero.
 */
#include "app/records/both_figures.hpp"

#include "app/records/load_grade.hpp"

namespace tavrolin::app {
namespace {

std::optional<double> share_pct(const std::optional<double>& during, double alone) {
    // Written as !(alone > 0) so that a NaN rate is turned away along with zero and negative ones.
    if (!during || !(alone > 0)) return std::nullopt;
    return *during / alone * 100.0;
}

}  // namespace

std::optional<double> both_sum_mbps(const TestResult& result) {
    // One direction alone is not a sum, so a single missing rate empties it.
    if (!result.both_upload_mbps || !result.both_download_mbps) return std::nullopt;
    return *result.both_upload_mbps + *result.both_download_mbps;
}

std::optional<double> both_upload_share_pct(const TestResult& result) {
    return share_pct(result.both_upload_mbps, result.upload_mbps);
}

std::optional<double> both_download_share_pct(const TestResult& result) {
    return share_pct(result.both_download_mbps, result.download_mbps);
}

std::optional<double> both_added_latency_ms(const TestResult& result) {
    return added_latency_ms(result.both_loaded_p50_ms, result.latency_median_ms);
}

std::optional<std::string> both_grade(const TestResult& result) {
    const auto added = both_added_latency_ms(result);
    if (!added) return std::nullopt;
    return grade_for_added_latency(*added);
}

std::vector<std::string> collapsed_directions(const TestResult& result) {
    std::vector<std::string> collapsed;
    // Strictly below the limit: 400 of 900 Mbps is 44.4% and gets listed, 450 of 900 is 50% and
    // does not. A missing share is not a collapse.
    if (const auto share = both_upload_share_pct(result); share && *share < COLLAPSE_SHARE_PCT)
        collapsed.emplace_back("upload");
    if (const auto share = both_download_share_pct(result); share && *share < COLLAPSE_SHARE_PCT)
        collapsed.emplace_back("download");
    return collapsed;
}

}  // namespace tavrolin::app
