#pragma once
// Latency while the link is busy: beside each throughput phase one more connection to the peer
// runs a LATENCY exchange and sends a PING every 100 ms without waiting for the previous PONG.
// The peer answers pings in order, so the n-th PONG answers the n-th PING; under a deep queue a
// ping-after-pong probe would sample only a few times a second and mix up late answers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/client/client_limits.hpp"
#include "app/client/loaded_figures.hpp"
#include "app/client/speed_test.hpp"
#include "app/lib/app_handle.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr auto LOADED_PING_INTERVAL = std::chrono::milliseconds(100);
// Pings sent in a phase's first second, while the streams ramp up, are not counted.
inline constexpr auto LOADED_WARM_UP = std::chrono::seconds(1);

struct LoadedProbeRun {
    std::string phase;                 // "upload", "download" or "both"
    std::string ip;
    std::uint16_t port = 0;
    std::uint64_t duration_secs = 0;
    std::uint64_t elapsed_offset_ms = 0;  // the phase's place on the test's time axis
    ClientLimits limits{};                // `ping`: an answer later than this counts its ping lost
};

// Rounds asked of the peer: ten a second for the phase, and one second to spare.
std::uint32_t loaded_probe_rounds(std::uint64_t duration_secs);

template <class Outcome>
struct UnderLoad {
    Outcome phase;
    // Empty when the probe could not open its exchange (refused, not READY) or failed.
    std::optional<LoadedFigures> loaded;
};
using PhaseUnderLoad = UnderLoad<Result<PhaseResult>>;

// Runs `phase` to its end with the probe beside it on the latency lane; each counted answer is
// emitted as `test-loaded-latency`. The probe never fails the phase: it stops when the phase ends.
// The phase is started and waited for here, so it may yield anything through what it captured.
boost::asio::awaitable<std::optional<LoadedFigures>> probe_beside(AppHandle app, LoadedProbeRun run,
                                                                  boost::asio::awaitable<void> phase);

namespace loaded_probe_detail {
template <class Outcome>
boost::asio::awaitable<void> keep_outcome(boost::asio::awaitable<Outcome> phase, std::optional<Outcome>& outcome) {
    outcome.emplace(co_await std::move(phase));
}
}  // namespace loaded_probe_detail

// probe_beside for a phase of any outcome: a one-way phase, or both directions at once.
template <class Outcome>
boost::asio::awaitable<UnderLoad<Outcome>> run_under_probe(AppHandle app, LoadedProbeRun run,
                                                           boost::asio::awaitable<Outcome> phase) {
    std::optional<Outcome> outcome;
    // Named, not a temporary inside the co_await: g++ 12 may destroy such temporaries twice.
    auto keeping = loaded_probe_detail::keep_outcome(std::move(phase), outcome);
    auto loaded = co_await probe_beside(app, std::move(run), std::move(keeping));
    co_return UnderLoad<Outcome>{std::move(*outcome), std::move(loaded)};
}

boost::asio::awaitable<PhaseUnderLoad> run_with_loaded_probe(AppHandle app, LoadedProbeRun run,
                                                             boost::asio::awaitable<Result<PhaseResult>> phase);

}  // namespace tavrolin::app
