// The pipelined probe: a sender on a fixed 100 ms schedule and a reader that matches each answer
// to the oldest unanswered ping, both on the latency lane so that no stream traffic of our own
// queues in front of them, and both ended by the phase's end.

#include "app/client/loaded_probe.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "app/client/latency.hpp"
#include "app/lib/run_on.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"
#include "core/log_text.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

namespace {

spdlog::logger& log() {
    static auto logger = module_logger("latency");
    return *logger;
}

// Told once, from the phase's side, that the phase has ended; waited on by the probe. Both the
// timer and the flag are touched only on the latency lane.
struct ProbeStop {
    explicit ProbeStop(asio::any_io_executor lane) : timer(std::move(lane), Clock::time_point::max()) {}
    asio::steady_timer timer;
    bool stopped = false;
};

void request_stop(const std::shared_ptr<ProbeStop>& stop) {
    asio::post(stop->timer.get_executor(), [stop] {
        stop->stopped = true;
        stop->timer.cancel();
    });
}

asio::awaitable<void> until_stopped(std::shared_ptr<ProbeStop> stop) {
    while (!stop->stopped) co_await stop->timer.async_wait(tuple_awaitable);
}

// What the sender and the reader share, on the lane.
struct ProbeTally {
    std::shared_ptr<ProbeStop> stop;
    Clock::time_point phase_start;
    std::deque<Clock::time_point> unanswered;  // send instants, oldest first
    std::vector<double> round_trips_ms;
    std::uint32_t lost = 0;
    bool broken = false;                       // the connection failed or the peer closed it

    bool counted(Clock::time_point sent_at) const { return sent_at - phase_start >= LOADED_WARM_UP; }
    // Once the phase is over, a read or write that fails was cut off by us, not by the peer.
    bool phase_over() const { return stop->stopped; }
    void count_lost(Clock::time_point sent_at) {
        if (counted(sent_at)) ++lost;
    }
    // No answer can come any more: every ping still waiting is lost.
    void break_off() {
        broken = true;
        for (const auto sent_at : unanswered) count_lost(sent_at);
        unanswered.clear();
    }
};

asio::awaitable<void> send_pings(CommandConnection& exchange, ProbeTally& tally, std::uint32_t rounds) {
    asio::steady_timer tick(co_await asio::this_coro::executor);
    for (std::uint32_t round = 0; round < rounds; ++round) {
        tick.expires_at(tally.phase_start + round * LOADED_PING_INTERVAL);
        co_await tick.async_wait(tuple_awaitable);
        if (tally.phase_over()) co_return;
        const auto sent_at = Clock::now();
        if (tally.broken) {
            // The peer is gone: the pings it would have answered are lost all the same.
            tally.count_lost(sent_at);
            continue;
        }
        auto [ec, written] =
            co_await asio::async_write(exchange.socket, asio::buffer(core::PING_REQUEST), tuple_awaitable);
        if (ec) {
            if (tally.phase_over()) co_return;
            tally.break_off();
            tally.count_lost(sent_at);
            continue;
        }
        tally.unanswered.push_back(sent_at);
    }
    // Every round asked for is sent; the phase may still run a little longer.
    tick.expires_at(Clock::time_point::max());
    co_await tick.async_wait(tuple_awaitable);
}

asio::awaitable<void> read_pongs(CommandConnection& exchange, ProbeTally& tally, const LoadedProbeRun& run,
                                 EventSink& events) {
    for (;;) {
        auto line = co_await core::read_line_text(exchange.socket, exchange.line_buffer, run.limits.max_line_bytes);
        if (!line || line->empty()) {
            if (tally.phase_over()) co_return;
            tally.break_off();
            co_return;
        }
        if (tally.unanswered.empty()) continue;  // nothing was asked: not an answer to anything
        const auto now = Clock::now();
        const auto sent_at = tally.unanswered.front();
        tally.unanswered.pop_front();
        if (!tally.counted(sent_at)) continue;
        if (core::trim_white_space(*line) != "PONG" || now - sent_at > run.limits.ping) {
            ++tally.lost;
            continue;
        }
        const double rtt_ms = std::chrono::duration<double, std::milli>(now - sent_at).count();
        tally.round_trips_ms.push_back(rtt_ms);
        const auto since_start = std::chrono::duration_cast<std::chrono::milliseconds>(now - tally.phase_start);
        const LoadedLatencySample sample{run.phase, run.elapsed_offset_ms + static_cast<std::uint64_t>(since_start.count()),
                                         rtt_ms};
        emit_quietly(events, EVENT_TEST_LOADED_LATENCY, to_json(sample));
    }
}

asio::awaitable<void> measure(LoadedProbeRun run, EventSink& events, ProbeTally& tally, bool& opened) {
    auto exchange =
        co_await open_latency_exchange(run.ip, run.port, loaded_probe_rounds(run.duration_secs), run.limits);
    if (!exchange) {
        log().warn("Latency under load not measured ({}): {}", run.phase, core::escaped_text(exchange.error()));
        co_return;
    }
    opened = true;
    co_await (send_pings(*exchange, tally, loaded_probe_rounds(run.duration_secs)) &&
              read_pongs(*exchange, tally, run, events));
}

// The probe's figures once the phase has ended; nothing when it never got its exchange open.
asio::awaitable<std::optional<LoadedFigures>> probe(LoadedProbeRun run, EventSink& events,
                                                    std::shared_ptr<ProbeStop> stop) {
    ProbeTally tally;
    tally.stop = stop;
    tally.phase_start = Clock::now();
    bool opened = false;
    co_await (measure(run, events, tally, opened) || until_stopped(stop));
    if (!opened) co_return std::nullopt;
    // Pings still waiting at the end: lost once their limit has passed, otherwise not counted.
    const auto now = Clock::now();
    for (const auto sent_at : tally.unanswered)
        if (now - sent_at > run.limits.ping) tally.count_lost(sent_at);
    auto figures = summarize_loaded(std::move(tally.round_trips_ms), tally.lost);
    log().info("Latency under load ({}): {} samples, loss {:.0f}%", run.phase, figures.samples,
               figures.loss_pct.value_or(0.0));
    co_return figures;
}

// Stops the probe however the phase ends, a fault included: the probe is waited for.
struct StopWhenDone {
    std::shared_ptr<ProbeStop> stop;
    ~StopWhenDone() { request_stop(stop); }
};

asio::awaitable<void> then_stop(asio::awaitable<void> phase, std::shared_ptr<ProbeStop> stop) {
    StopWhenDone guard{std::move(stop)};
    co_await std::move(phase);
}

}  // namespace

std::uint32_t loaded_probe_rounds(std::uint64_t duration_secs) {
    const auto secs = static_cast<std::uint64_t>(clock_seconds(duration_secs).count());
    return static_cast<std::uint32_t>(secs * 10 + 10);
}

asio::awaitable<std::optional<LoadedFigures>> probe_beside(AppHandle app, LoadedProbeRun run,
                                                           asio::awaitable<void> phase) {
    auto lane = app.runtime.latency_lane();
    auto stop = std::make_shared<ProbeStop>(lane);
    auto probing = spawn_deferred(lane, probe(std::move(run), app.events, stop));
    auto phasing = asio::co_spawn(co_await asio::this_coro::executor, then_stop(std::move(phase), stop),
                                  asio::deferred);
    auto both = asio::experimental::make_parallel_group(std::move(phasing), std::move(probing));
    auto [order, phase_fault, probe_fault, probe_outcome] =
        co_await both.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    if (phase_fault) std::rethrow_exception(phase_fault);
    std::optional<LoadedFigures> loaded;
    if (probe_fault) log().warn("Latency under load not measured: {}", describe_fault(probe_fault));
    else if (probe_outcome) loaded = std::move(*probe_outcome);
    co_return loaded;
}

asio::awaitable<PhaseUnderLoad> run_with_loaded_probe(AppHandle app, LoadedProbeRun run,
                                                      asio::awaitable<Result<PhaseResult>> phase) {
    co_return co_await run_under_probe(app, std::move(run), std::move(phase));
}

}  // namespace tavrolin::app
