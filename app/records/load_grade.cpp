/*
 * Turns loaded and idle median round trips into added latency and a letter. The per-direction
 * functions pick the loaded median, added_latency_ms subtracts the idle median they share, and
 * graded passes an empty figure on as an empty grade.
 */
#include "app/records/load_grade.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrolin::app {
namespace {

std::optional<std::string> graded(std::optional<double> added_ms) {
    if (!added_ms) return std::nullopt;
    return grade_for_added_latency(*added_ms);
}

}  // namespace

std::optional<double> added_latency_ms(std::optional<double> loaded_p50_ms, std::optional<double> idle_median_ms) {
    if (!loaded_p50_ms || !idle_median_ms) return std::nullopt;
    // A loaded median can come out below the idle one: 18 ms against 20 gives 0, not -2, and so
    // "A+".
    return std::max(0.0, *loaded_p50_ms - *idle_median_ms);
}

std::string grade_for_added_latency(double added_ms) {
    constexpr std::array<std::pair<double, const char*>, 5> bands{
        {{5, "A+"}, {30, "A"}, {60, "B"}, {200, "C"}, {400, "D"}}};
    // The bands must stay in ascending order, since the first limit above the value wins: 30 is
    // not below 30, so it gets "B".
    for (const auto& [below, grade] : bands)
        if (added_ms < below) return grade;
    return "F";
}

std::optional<double> upload_added_latency_ms(const TestResult& result) {
    return added_latency_ms(result.upload_loaded_p50_ms, result.latency_median_ms);
}

std::optional<double> download_added_latency_ms(const TestResult& result) {
    return added_latency_ms(result.download_loaded_p50_ms, result.latency_median_ms);
}

std::optional<double> load_added_latency_ms(const TestResult& result) {
    const auto upload = upload_added_latency_ms(result);
    const auto download = download_added_latency_ms(result);
    // 12 ms up and 45 ms down give 45, which load_grade turns into "B".
    if (upload && download) return std::max(*upload, *download);
    // With neither direction measured this returns the empty download.
    return upload ? upload : download;
}

std::optional<std::string> upload_grade(const TestResult& result) { return graded(upload_added_latency_ms(result)); }
std::optional<std::string> download_grade(const TestResult& result) {
    return graded(download_added_latency_ms(result));
}
std::optional<std::string> load_grade(const TestResult& result) { return graded(load_added_latency_ms(result)); }

}  // namespace tavrolin::app
