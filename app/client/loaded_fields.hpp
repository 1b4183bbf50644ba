#pragma once
// The record's fields of latency under load and responsiveness, from a phase's loaded figures:
// one place for every kind of peer a test runs against.

#include <cstdint>
#include <optional>
#include <vector>

#include "app/client/latency.hpp"
#include "app/client/loaded_figures.hpp"
#include "app/records/records.hpp"

namespace tavrolin::app {

void set_loaded_figures(const std::optional<LoadedFigures>& figures, std::optional<std::uint32_t>& samples,
                        std::optional<double>& p50, std::optional<double>& p90, std::optional<double>& p99,
                        std::optional<double>& loss);

// Each loaded phase's responsiveness, and one figure over the round trips of all of them.
void set_rpm_figures(TestResult& result, const LatencyStats& latency, const std::vector<const LoadedFigures*>& loaded);

inline const LoadedFigures* figures_of(const std::optional<LoadedFigures>& loaded) {
    return loaded ? &*loaded : nullptr;
}

}  // namespace tavrolin::app
