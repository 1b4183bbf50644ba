// The live rate of a throughput phase: samples the shared byte counter every 100 ms and emits a
// smoothed rate once the first second, when connections are still ramping up, has passed.

#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/client/reporter.hpp"
#include "app/client/speed_test.hpp"
#include "app/client/streams.hpp"
#include "core/awaitable_token.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto TICK = std::chrono::milliseconds(100);
constexpr std::uint64_t WARM_UP_MS = 1000;

std::uint64_t whole_millis(Clock::duration elapsed) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Only a phase whose streams this end sends on has a count; the other says nothing.
void emit_retransmissions(EventSink& events, const PhaseShared& shared, const SpeedSample& sample) {
    const auto share = retransmitted_share_pct(shared.retransmitted_segments.load(std::memory_order_relaxed),
                                               shared.data_segments_sent.load(std::memory_order_relaxed));
    if (!share) return;
    Json payload = Json::object();
    payload["phase"] = sample.phase;
    payload["elapsed_ms"] = sample.elapsed_ms;
    payload["retrans_pct"] = finite_or_null(*share);
    emit_quietly(events, EVENT_TEST_RETRANSMISSIONS, payload);
}

asio::awaitable<void> report(EventSink& events, std::shared_ptr<PhaseShared> shared, std::string phase,
                             Clock::time_point phase_start, std::uint64_t limit_ms, std::uint64_t elapsed_offset_ms) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Ticks keep their 100 ms grid; a late tick is followed at once by the next one, and the rate
    // is taken over the real time since the previous reading, so lateness never inflates it.
    auto next_tick = Clock::now();
    auto last_reading = Clock::now();
    std::uint64_t previous_count = 0;
    double smoothed = 0.0;
    for (;;) {
        next_tick += TICK;
        timer.expires_at(next_tick);
        auto [ec] = co_await timer.async_wait(tuple_awaitable);
        if (ec) co_return;
        if (shared->stop.load(std::memory_order_relaxed)) co_return;
        const auto now = Clock::now();
        const std::uint64_t elapsed_ms = whole_millis(now - phase_start);
        if (elapsed_ms >= limit_ms) co_return;

        const std::uint64_t count = shared->bytes.load(std::memory_order_relaxed);
        const std::uint64_t delta = count >= previous_count ? count - previous_count : 0;
        const double dt = std::chrono::duration<double>(now - last_reading).count();
        previous_count = count;
        last_reading = now;
        if (dt <= 0.0 || elapsed_ms < WARM_UP_MS) continue;

        smoothed = smooth_rate(smoothed, mbps(delta, dt));
        const SpeedSample sample{phase, elapsed_offset_ms + elapsed_ms, smoothed};
        emit_retransmissions(events, *shared, sample);
        emit_quietly(events, EVENT_TEST_PROGRESS, to_json(sample));
    }
}

}  // namespace

double smooth_rate(double smoothed, double instantaneous) {
    constexpr double keep = 0.7;
    constexpr double take = 0.3;
    return smoothed == 0.0 ? instantaneous : keep * smoothed + take * instantaneous;
}

ReporterTask spawn_reporter(const boost::asio::any_io_executor& executor, EventSink& events,
                            std::shared_ptr<PhaseShared> shared, std::string phase, Clock::time_point phase_start,
                            std::uint64_t limit_ms, std::uint64_t elapsed_offset_ms) {
    return asio::co_spawn(executor,
                          report(events, std::move(shared), std::move(phase), phase_start, limit_ms, elapsed_offset_ms),
                          asio::deferred);
}

}  // namespace tavrolin::app
