// Round-trip times over one LATENCY exchange: strictly sequential pings, each given its own
// limit, reduced to minimum, average, maximum, jitter and loss.

#include "app/client/latency.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "app/client/command_connection.hpp"
#include "app/client/loaded_figures.hpp"
#include "app/lib/run_on.hpp"
#include "app/records/rpm.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The function-local static is set up on the first call and reused by later ones.
spdlog::logger& log() {
    static auto logger = module_logger("latency");
    return *logger;
}

// One round: the round trip in milliseconds, or nothing when the ping was lost. A PING that cannot
// be written ends the measurement.
asio::awaitable<Result<std::optional<double>>> ping_once(CommandConnection& exchange, const ClientLimits& limits) {
    // Taken before the write, so the time spent writing is part of the round trip.
    const auto sent_at = Clock::now();
    auto [write_ec, n] = co_await asio::async_write(exchange.socket, asio::buffer(core::PING_REQUEST), tuple_awaitable);
    if (write_ec) co_return fail(fmt::format("Ping write failed: {}", write_ec.message()));

    // A late answer stays in the buffer and is taken as the answer to a later ping.
    auto line = co_await core::within(
        core::read_line_text(exchange.socket, exchange.line_buffer, limits.max_line_bytes), limits.ping);
    // Three outcomes make a lost ping: the time limit passed, the read failed, or the trimmed line
    // is not PONG.
    if (!line || !*line || core::trim_white_space(**line) != "PONG") co_return std::optional<double>{};
    co_return std::optional<double>(std::chrono::duration<double, std::milli>(Clock::now() - sent_at).count());
}

}  // namespace

asio::awaitable<Result<CommandConnection>> open_latency_exchange(std::string ip, std::uint16_t port,
                                                                 std::uint32_t rounds, ClientLimits limits) {
    CommandHandshake handshake{core::latency_request(rounds), "Latency", "Expected READY, got: ",
                               ReadyReading::trimmed_line};
    auto exchange = co_await open_command_connection(std::move(ip), port, std::move(handshake), limits);
    if (!exchange) co_return fail(exchange.error());
    boost::system::error_code ignored;
    // Without this, a small PING may be held back until earlier data is acknowledged, which would
    // inflate the round trip. A refusal is ignored, since the exchange still works without the
    // option.
    exchange->socket.set_option(tcp::no_delay(true), ignored);
    co_return std::move(*exchange);
}

std::optional<LatencyStats> summarize_round_trips(const std::vector<double>& round_trips_ms, std::uint32_t sent) {
    // Guards the divisions by n and sent below, and ensures that median_ms has a value, as its
    // result is dereferenced unchecked.
    if (round_trips_ms.empty() || sent == 0) return std::nullopt;
    const double n = static_cast<double>(round_trips_ms.size());
    const auto [min, max] = std::minmax_element(round_trips_ms.begin(), round_trips_ms.end());
    const double sum = std::accumulate(round_trips_ms.begin(), round_trips_ms.end(), 0.0);
    double jitter = 0.0;
    // Jitter is the mean absolute step between neighbouring round trips, so the list must still be
    // in sending order: 10, 14 and 11 ms give (4 + 3) / 2 = 3.5 ms. A single round trip has no
    // step and leaves it at 0.
    for (std::size_t i = 1; i < round_trips_ms.size(); ++i)
        jitter += std::fabs(round_trips_ms[i] - round_trips_ms[i - 1]);
    if (round_trips_ms.size() > 1) jitter /= n - 1.0;
    // Capped at sent so that the loss cannot go below zero; 18 answers to 20 pings give 10 %.
    const double answered = std::min(n, static_cast<double>(sent));
    const double loss = (static_cast<double>(sent) - answered) / static_cast<double>(sent) * 100.0;
    return LatencyStats{*min, sum / n, *max, jitter, loss, *median_ms(round_trips_ms), rpm_of(round_trips_ms)};
}

namespace {

asio::awaitable<Result<LatencyStats>> measure_latency(std::string ip, std::uint16_t port, EventSink& events,
                                                      ClientLimits limits) {
    auto exchange = co_await open_latency_exchange(std::move(ip), port, PING_COUNT, limits);
    if (!exchange) co_return fail(exchange.error());
    // Started after the handshake, so the elapsed time in the progress samples leaves out
    // connecting.
    const auto phase_start = Clock::now();

    std::vector<double> round_trips;
    round_trips.reserve(PING_COUNT);
    for (std::uint32_t ping = 0; ping < PING_COUNT; ++ping) {
        auto answer = co_await ping_once(*exchange, limits);
        // A failed write arrives here as an error and ends the phase; a lost ping is only logged
        // below and left out of round_trips.
        if (!answer) co_return fail(answer.error());
        if (!*answer) {
            log().warn("Ping timed out or failed");
            continue;
        }
        round_trips.push_back(**answer);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - phase_start);
        const SpeedSample sample{"latency", static_cast<std::uint64_t>(elapsed.count()), **answer};
        emit_quietly(events, EVENT_TEST_PROGRESS, to_json(sample));
    }

    // Passing PING_COUNT, and not the number of answers, is what turns the skipped pings into
    // loss.
    const auto stats = summarize_round_trips(round_trips, PING_COUNT);
    if (!stats) co_return fail("All pings timed out");
    log().info("Latency: min={:.2f}ms avg={:.2f}ms max={:.2f}ms jitter={:.2f}ms loss={:.0f}% ({}/{} pings)",
               stats->min_ms, stats->avg_ms, stats->max_ms, stats->jitter_ms, stats->loss_pct, round_trips.size(),
               PING_COUNT);
    co_return *stats;
}

}  // namespace

// The app handle is held by value in this coroutine's frame until the awaited measurement is done.
// That matters because measure_latency keeps only a reference to the event sink it is given.
asio::awaitable<Result<LatencyStats>> run_latency_test(AppHandle app, std::string ip, std::uint16_t port,
                                                       ClientLimits limits) {
    // On the shared lanes a ping's answer would queue behind the stream traffic of a running
    // phase; the latency lane carries nothing else.
    co_return co_await run_on(app.runtime.latency_lane(), measure_latency(std::move(ip), port, app.events, limits));
}

}  // namespace tavrolin::app
