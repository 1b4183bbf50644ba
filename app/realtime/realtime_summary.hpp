#pragma once
// The real-time probe's outcome as a result's fields: each period's call score from its own round
// trip (the idle pings' median, a loaded phase's p50), and the whole probe's figures.

#include <array>
#include <optional>

#include "app/realtime/realtime_probe.hpp"
#include "app/records/records.hpp"

namespace tavrolin::app {

// The round trip in ms while each period ran; empty when it is not known.
using PeriodRoundTrips = std::array<std::optional<double>, REALTIME_PERIOD_COUNT>;

// Sets every realtime_* field, call_mos and the verdicts of `result`; a period without a round
// trip takes the idle one. Leaves them null when no period ran.
void set_realtime_fields(TestResult& result, const RealtimeOutcome& outcome, const PeriodRoundTrips& round_trips);

}  // namespace tavrolin::app
