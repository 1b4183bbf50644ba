/*
 * Follows one schedule in an endless coroutine: it waits out the first delay, tests the peers one
 * after another, then sleeps until the next round is due. A busy machine postpones a peer's test;
 * otherwise the run ends as a success or a failure in the metrics, and a failure does not stop the
 * round. The server activity and the metrics are held by reference across every wait, so both must
 * outlive the coroutine.
 */
#include "app/monitoring/schedule_runner.hpp"

#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/client/test_lock.hpp"
#include "app/client/test_run.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"
#include "core/log_text.hpp"

namespace tavrolin::app {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

spdlog::logger& log() {
    static const auto logger = module_logger("schedule");
    return *logger;
}

constexpr const char* SERVING_A_TEST = "this machine is serving a test";

// Waits by the steady clock, so setting the system time neither shortens nor stretches a wait.
asio::awaitable<void> wait_until(Clock::time_point when) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_at(when);
    co_await timer.async_wait(tuple_awaitable);
}

// Wall-clock time, unlike the waits: a steady clock's reading has no fixed relation to the
// calendar.
double unix_time_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The peer is resolved at each call, so a test that was postponed uses the address known when it
// finally starts. The references stay valid because run_schedule's own copy of the schedule
// outlives this call.
asio::awaitable<Result<TestResult>> test_peer(AppHandle app, const Schedule& schedule, const SchedulePeer& peer) {
    auto target = resolve_schedule_peer(peer, app.state.peers.copy());
    if (!target) co_return fail(target.error());
    TestRequest request{target->ip, target->port, target->name, schedule.duration_secs, schedule.streams};
    request.both = schedule.both;
    co_return co_await run_test(app, std::move(request));
}

// One peer's run, postponed for as long as this machine is busy with another test.
asio::awaitable<void> run_when_free(AppHandle app, const Schedule& schedule, const SchedulePeer& peer,
                                    const core::ServerActivity& server, MonitorMetrics& metrics,
                                    const ScheduleWaits& waits) {
    // Lets a long postponement be logged once and not at every retry.
    bool postponed = false;
    for (;;) {
        // Stays empty when no test was tried because this machine is serving one; a result with
        // TEST_ALREADY_RUNNING means the attempt met another test. Both lead to a retry, any other
        // error to a recorded failure.
        std::optional<Result<TestResult>> result;
        if (!server.transferring()) result = co_await test_peer(app, schedule, peer);
        if (!result || (!*result && result->error() == TEST_ALREADY_RUNNING)) {
            if (!postponed)
                log().info("Scheduled test of {} postponed: {}", peer.label, result ? result->error() : SERVING_A_TEST);
            postponed = true;
            // There is no limit on retries, and the peers after this one wait as well.
            co_await wait_until(Clock::now() + waits.postpone_retry);
            continue;
        }
        if (!*result) {
            log().warn("Scheduled test of {} failed: {}", peer.label, core::escaped_text(result->error()));
            metrics.record_failure(peer.label);
            co_return;
        }
        // The first star opens the optional, the second the result; both were checked above.
        const auto& done = **result;
        metrics.record_success(peer.label, done, unix_time_now());
        log().info("Scheduled test of {}: upload {:.2f} Mbps, download {:.2f} Mbps, latency {:.2f} ms", peer.label,
                   done.upload_mbps, done.download_mbps, done.latency_avg_ms);
        co_return;
    }
}

}  // namespace

asio::awaitable<void> run_schedule(AppHandle app, Schedule schedule, const core::ServerActivity& server,
                                   MonitorMetrics& metrics, ScheduleWaits waits) {
    log().info("Schedule: {} peer(s) every {} s, {} s per direction, {} stream(s); first round in {} ms",
               schedule.peers.size(), schedule.interval.count(), schedule.duration_secs, schedule.streams,
               waits.first_round.count());
    // Rounds are timed from start to start, so the time the tests take does not add to the
    // interval.
    auto round_start = Clock::now() + waits.first_round;
    co_await wait_until(round_start);
    for (;;) {
        for (const auto& peer : schedule.peers) co_await run_when_free(app, schedule, peer, server, metrics, waits);
        // A round that was postponed past its successor's time starts the next one at once
        // instead of trying to catch up on the rounds it missed.
        round_start = std::max(round_start + schedule.interval, Clock::now());
        // With an interval of 60 s, a round begun at 0 and done at 20 is followed by one at 60. If
        // it ends at 130 instead, the next starts at 130 and the one after is due at 190.
        co_await wait_until(round_start);
    }
}

}  // namespace tavrolin::app
