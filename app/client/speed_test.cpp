// The throughput phase driver: parallel streams spread over single-threaded lanes, one reporter,
// and the totals and rates of the phase.

#include <algorithm>
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "app/client/reporter.hpp"
#include "app/client/speed_test.hpp"
#include "app/client/streams.hpp"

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

asio::awaitable<JoinResult> join_streams(std::vector<StreamTask> streams) {
    JoinResult joined;
    if (streams.empty()) co_return joined;
    auto group = asio::experimental::make_parallel_group(std::move(streams));
    auto [completion_order, faults, outcomes] =
        co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    // Both vectors are in start order, whatever order the streams ended in.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (faults[i]) {
            joined.last_error = fmt::format("stream task failed: {}", describe_fault(faults[i]));
        } else if (!*outcomes[i]) {
            joined.last_error = outcomes[i]->error();
        } else {
            joined.total_bytes += **outcomes[i];
            ++joined.succeeded;
        }
    }
    co_return joined;
}

namespace {

// The streams end, then the reporter is told to stop: it never outlives the phase by a tick.
asio::awaitable<JoinResult> join_then_stop(std::vector<StreamTask> streams, std::shared_ptr<PhaseShared> shared) {
    auto joined = co_await join_streams(std::move(streams));
    shared->stop.store(true, std::memory_order_relaxed);
    co_return joined;
}

}  // namespace

asio::awaitable<Result<PhaseTotals>> run_speed_test(AppHandle app, SpeedTestRun run) {
    const std::uint32_t streams = clamp_streams(run.streams);
    auto shared = std::make_shared<PhaseShared>();
    shared->start_gate = std::move(run.start_gate);
    const auto phase_start = Clock::now();
    const auto executor = co_await asio::this_coro::executor;

    const std::uint64_t limit_ms = static_cast<std::uint64_t>(clock_seconds(run.duration_secs).count()) * 1000;
    auto reporter = spawn_reporter(executor, app.events, shared, run.phase, phase_start, limit_ms,
                                   run.elapsed_offset_ms);
    // Streams are spread over the runtime's lanes and never change threads, so each next write or
    // read is issued without a hand-off between cores.
    std::vector<StreamTask> tasks;
    tasks.reserve(streams);
    for (std::uint32_t i = 0; i < streams; ++i)
        tasks.push_back(spawn_deferred(app.runtime.executor(),
                                       run.stream(run.ip, run.port, run.duration_secs, shared, run.limits)));
    auto joining = asio::co_spawn(executor, join_then_stop(std::move(tasks), shared), asio::deferred);

    auto phase = asio::experimental::make_parallel_group(std::move(reporter), std::move(joining));
    auto [completion_order, reporter_fault, join_fault, joined] =
        co_await phase.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    if (join_fault) std::rethrow_exception(join_fault);
    const std::uint64_t elapsed_ms = whole_millis_since(phase_start);

    if (joined.succeeded == 0) co_return fail(joined.last_error.value_or("no stream ran"));
    std::lock_guard lock(shared->ended_mutex);
    co_return PhaseTotals{joined.total_bytes, elapsed_ms, std::move(shared->sender_readings),
                          std::move(shared->local_ports)};
}

asio::awaitable<Result<PhaseResult>> run_upload_test(AppHandle app, std::string ip, std::uint16_t port,
                                                     std::uint64_t duration_secs, std::uint32_t streams,
                                                     std::string phase, std::uint64_t elapsed_offset_ms,
                                                     std::shared_ptr<StartGate> start_gate) {
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    SpeedTestRun run{std::move(phase), std::move(ip), port, duration_secs, streams, elapsed_offset_ms,
                     &upload_stream, {}, std::move(start_gate)};
    auto totals = co_await run_speed_test(app, std::move(run));
    if (!totals) co_return fail(totals.error());
    // The server counts what it received; the time is ours, from the first connect to the last RESULT.
    std::optional<DirectionTcpFigures> sender_tcp;
    if (!totals->sender_readings.empty()) sender_tcp = combine_tcp_readings(totals->sender_readings);
    co_return PhaseResult{mbps(totals->bytes, static_cast<double>(totals->elapsed_ms) / 1000.0), totals->bytes,
                          totals->elapsed_ms, sender_tcp};
}

asio::awaitable<Result<PhaseResult>> run_download_test(AppHandle app, std::string ip, std::uint16_t port,
                                                       std::uint64_t duration_secs, std::uint32_t streams,
                                                       std::uint64_t elapsed_offset_ms, std::string phase,
                                                       std::shared_ptr<StartGate> start_gate) {
    SpeedTestRun run{std::move(phase), std::move(ip), port, duration_secs, streams, elapsed_offset_ms,
                     &download_stream, {}, std::move(start_gate)};
    auto totals = co_await run_speed_test(app, std::move(run));
    if (!totals) co_return fail(totals.error());
    // Streams stop on their own timer after the nominal duration (capped like theirs), so that is the time base.
    const auto seconds = static_cast<double>(clock_seconds(duration_secs).count());
    co_return PhaseResult{mbps(totals->bytes, seconds), totals->bytes, totals->elapsed_ms, std::nullopt,
                          std::move(totals->stream_ports)};
}

}  // namespace tavrolin::app
