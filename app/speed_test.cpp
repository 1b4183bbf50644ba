// The throughput phase driver: parallel streams spread over single-threaded lanes, one reporter,
// and the totals and rates of the phase.

#include <algorithm>
#include <chrono>
#include <limits>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "app/client.hpp"
#include "app/strands.hpp"
#include "core/io_lanes.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

std::uint64_t whole_millis_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

std::uint32_t clamp_streams(std::uint32_t streams) { return std::clamp<std::uint32_t>(streams, 1, MAX_STREAMS); }

double mbps(std::uint64_t bytes, double seconds) {
    if (seconds <= 0.0) return 0.0;
    return static_cast<double>(bytes) * 8.0 / seconds / 1'000'000.0;
}

asio::awaitable<JoinResult> join_streams(std::vector<TaskHandle<Result<std::uint64_t>>> streams) {
    JoinResult joined;
    for (auto& stream : streams) {
        auto outcome = co_await stream.join();
        if (!outcome) {
            joined.last_error = fmt::format("stream task failed: {}", outcome.error());
        } else if (!*outcome) {
            joined.last_error = outcome->error();
        } else {
            joined.total_bytes += **outcome;
            ++joined.succeeded;
        }
    }
    co_return joined;
}

asio::awaitable<Result<PhaseTotals>> run_speed_test(EventSink& events, SpeedTestRun run) {
    const std::uint32_t streams = clamp_streams(run.streams);
    auto shared = std::make_shared<PhaseShared>();
    const auto phase_start = Clock::now();
    const auto executor = co_await asio::this_coro::executor;

    constexpr std::uint64_t max_secs = std::numeric_limits<std::uint64_t>::max() / 1000;
    const std::uint64_t limit_ms = std::min(run.duration_secs, max_secs) * 1000;
    auto reporter = spawn_reporter(new_strand(executor), events, shared, run.phase, phase_start, limit_ms,
                                   run.elapsed_offset_ms);
    // The lanes outlive the stream handles below; a stream never changes threads, so its next write
    // or read is issued without a hand-off between cores.
    core::IoLanes lanes(streams);
    std::vector<TaskHandle<Result<std::uint64_t>>> tasks;
    tasks.reserve(streams);
    for (std::uint32_t i = 0; i < streams; ++i)
        tasks.push_back(spawn_task(lanes.next(),
                                   run.stream(run.ip, run.port, run.duration_secs, shared, run.limits)));

    const JoinResult joined = co_await join_streams(std::move(tasks));
    shared->stop.store(true, std::memory_order_relaxed);
    (void)co_await reporter.join();
    const std::uint64_t elapsed_ms = whole_millis_since(phase_start);

    if (joined.succeeded == 0) co_return fail(joined.last_error.value_or("no stream ran"));
    co_return PhaseTotals{joined.total_bytes, elapsed_ms};
}

asio::awaitable<Result<PhaseResult>> run_upload_test(std::string ip, std::uint16_t port, std::uint64_t duration_secs,
                                                     std::uint32_t streams, EventSink& events) {
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    SpeedTestRun run{"upload", std::move(ip), port, duration_secs, streams, 0, &upload_stream, {}};
    auto totals = co_await run_speed_test(events, std::move(run));
    if (!totals) co_return fail(totals.error());
    // The server counts what it received; the time is ours, from the first connect to the last RESULT.
    co_return PhaseResult{mbps(totals->bytes, static_cast<double>(totals->elapsed_ms) / 1000.0), totals->bytes,
                          totals->elapsed_ms};
}

asio::awaitable<Result<PhaseResult>> run_download_test(std::string ip, std::uint16_t port, std::uint64_t duration_secs,
                                                       std::uint32_t streams, std::uint64_t elapsed_offset_ms,
                                                       EventSink& events) {
    SpeedTestRun run{"download", std::move(ip), port, duration_secs, streams, elapsed_offset_ms, &download_stream, {}};
    auto totals = co_await run_speed_test(events, std::move(run));
    if (!totals) co_return fail(totals.error());
    // Streams stop on their own timer after the nominal duration, so that is the time base.
    co_return PhaseResult{mbps(totals->bytes, static_cast<double>(duration_secs)), totals->bytes, totals->elapsed_ms};
}

}  // namespace tavrolin::app
