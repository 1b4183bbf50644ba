/*
 * Copies the figures measured under load into the optional fields of a test result and derives its
 * responsiveness values from the idle and loaded round trips.
 */
#include "app/client/loaded_fields.hpp"

#include "app/records/rpm.hpp"

namespace tavrolin::app {

void set_loaded_figures(const std::optional<LoadedFigures>& figures, std::optional<std::uint32_t>& samples,
                        std::optional<double>& p50, std::optional<double>& p90, std::optional<double>& p99,
                        std::optional<double>& loss) {
    // Without figures the fields keep whatever they held; they are not cleared.
    if (!figures) return;
    samples = figures->samples;
    p50 = figures->p50_ms;
    p90 = figures->p90_ms;
    p99 = figures->p99_ms;
    loss = figures->loss_pct;
}

void set_rpm_figures(TestResult& result, const LatencyStats& latency, const std::vector<const LoadedFigures*>& loaded) {
    result.rpm_idle = latency.rpm;
    std::vector<double> all_round_trips;
    for (const auto* figures : loaded)
        if (figures) all_round_trips.insert(all_round_trips.end(), figures->round_trips_ms.begin(), figures->round_trips_ms.end());
    // Computed over the pooled round trips, not averaged from per-phase values, so a phase with
    // more samples weighs more.
    result.rpm_loaded = rpm_of(all_round_trips);
    result.rpm_method = std::string(RPM_METHOD);
}

}  // namespace tavrolin::app
