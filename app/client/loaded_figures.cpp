/*
 * Reduces lists of round trips to percentiles, loss and median, working on copies passed by value
 * wherever the values must be reordered.
 */
#include "app/client/loaded_figures.hpp"

#include <algorithm>
#include <cmath>

#include "app/records/rpm.hpp"

namespace tavrolin::app {

double nearest_rank(const std::vector<double>& sorted, double percent) {
    const auto count = static_cast<double>(sorted.size());
    // For 5 values, 50 percent gives ceil(2.5) = 3, the third smallest; the clamp keeps 0 percent
    // on the first value.
    const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * count));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

LoadedFigures summarize_loaded(std::vector<double> round_trips_ms, std::uint32_t lost) {
    LoadedFigures figures;
    figures.samples = static_cast<std::uint32_t>(round_trips_ms.size());
    const auto counted = static_cast<double>(figures.samples) + static_cast<double>(lost);
    if (counted > 0) figures.loss_pct = static_cast<double>(lost) / counted * 100.0;
    // Loss is set before this return, so a phase in which every counted ping was lost still
    // reports 100 %.
    if (round_trips_ms.empty()) return figures;
    std::sort(round_trips_ms.begin(), round_trips_ms.end());
    figures.p50_ms = nearest_rank(round_trips_ms, 50);
    figures.p90_ms = nearest_rank(round_trips_ms, 90);
    figures.p99_ms = nearest_rank(round_trips_ms, 99);
    figures.rpm = rpm_of(round_trips_ms);
    figures.round_trips_ms = std::move(round_trips_ms);
    return figures;
}

std::optional<double> median_ms(std::vector<double> round_trips_ms) {
    if (round_trips_ms.empty()) return std::nullopt;
    const auto middle = round_trips_ms.begin() + static_cast<std::ptrdiff_t>(round_trips_ms.size() / 2);
    std::nth_element(round_trips_ms.begin(), middle, round_trips_ms.end());
    if (round_trips_ms.size() % 2 == 1) return *middle;
    // nth_element leaves nothing larger before middle, so the greatest value there is the lower
    // middle one: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
    const double below = *std::max_element(round_trips_ms.begin(), middle);
    return (below + *middle) / 2.0;
}

}  // namespace tavrolin::app
