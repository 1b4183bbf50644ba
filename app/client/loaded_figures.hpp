#pragma once
// The round trips the probe measured while one direction of the link was busy, reduced to the
// figures a result keeps: sample count, nearest-rank percentiles and probe loss.

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrolin::app {

struct LoadedFigures {
    std::uint32_t samples = 0;
    std::optional<double> p50_ms, p90_ms, p99_ms;  // empty without samples
    std::optional<double> loss_pct;                // empty when no counted ping was sent
    std::optional<double> rpm;                     // empty without samples
    std::vector<double> round_trips_ms;            // ascending, for the figures over several phases
    bool operator==(const LoadedFigures&) const = default;
};

// The smallest value with at least `percent` of the values at or below it; `sorted` ascending and
// not empty.
double nearest_rank(const std::vector<double>& sorted, double percent);

// `round_trips_ms` answered in time, `lost` pings answered late or never.
LoadedFigures summarize_loaded(std::vector<double> round_trips_ms, std::uint32_t lost);

// The median (the mean of the two middle values for an even count), or nothing without values.
std::optional<double> median_ms(std::vector<double> round_trips_ms);

}  // namespace tavrolin::app
