/*
 * Turns round-trip times into a round-trips-per-minute figure and a word for it; the trimmed mean
 * feeds the division, and its empty result passes straight through.
 */
#include "app/records/rpm.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tavrolin::app {

std::optional<double> trimmed_mean_ms(std::vector<double> round_trips_ms) {
    if (round_trips_ms.empty()) return std::nullopt;
    // Rounds down, so 19 samples drop none and 20 drop one. At least one is always kept, so kept -
    // 1 below cannot wrap.
    const auto dropped = static_cast<std::size_t>(std::floor(static_cast<double>(round_trips_ms.size()) * RPM_TRIMMED_SHARE));
    const auto kept = round_trips_ms.size() - dropped;
    // Only the kept ones need to be in front; their order among themselves does not matter.
    std::nth_element(round_trips_ms.begin(), round_trips_ms.begin() + static_cast<std::ptrdiff_t>(kept - 1),
                     round_trips_ms.end());
    const double sum = std::accumulate(round_trips_ms.begin(), round_trips_ms.begin() + static_cast<std::ptrdiff_t>(kept), 0.0);
    return sum / static_cast<double>(kept);
}

std::optional<double> rpm_of(const std::vector<double>& round_trips_ms) {
    const auto mean = trimmed_mean_ms(round_trips_ms);
    // Written as a negation so that a NaN mean is refused too.
    if (!mean || !(*mean > 0)) return std::nullopt;
    return 60000.0 / *mean;
}

std::string_view rpm_band(double rpm) {
    if (rpm < 300) return "Poor";
    if (rpm < 1000) return "Fair";
    if (rpm <= 6000) return "Good";
    return "Excellent";
}

}  // namespace tavrolin::app
