/*
 * Measures round trips to a host by ICMP echo, either one echo at a time or at a steady pace while
 * a phase runs. open_icmp_echo hands back a connected socket together with its address family and
 * sequence counter, and both kinds of run borrow that object. The first kind waits for an answer
 * or a time-out before it sends again; the second keeps a sender and a reader going side by side
 * over a shared tally. Replies are matched by sequence number and taken from the one socket, so
 * two runs at once on the same IcmpEcho would swallow each other's answers.
 */
#include "app/client/icmp_echo.hpp"

#include <map>

#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "app/client/loaded_probe.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Protocol = asio::generic::datagram_protocol;
using namespace asio::experimental::awaitable_operators;

namespace {

spdlog::logger& log() {
    static auto logger = module_logger("latency");
    return *logger;
}

constexpr std::uint8_t ECHO_REQUEST_V4 = 8, ECHO_REPLY_V4 = 0;
constexpr std::uint8_t ECHO_REQUEST_V6 = 128, ECHO_REPLY_V6 = 129;
constexpr std::size_t ECHO_HEADER_SIZE = 8;
constexpr std::size_t ECHO_PAYLOAD_SIZE = 56;  // the size every ping tool sends by default
constexpr std::size_t REPLY_BOUND = 1500;

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

asio::awaitable<boost::system::error_code> send_echo(IcmpEcho& echo, std::uint16_t sequence) {
    // The buffer passed to async_send does not own its bytes, so the request has to stay a local
    // of this coroutine until the send completes.
    const auto request = echo_request(echo.ipv6, sequence);
    auto [ec, n] = co_await echo.socket.async_send(asio::buffer(request), tuple_awaitable);
    co_return ec;
}

// The next echo reply's sequence; other messages are passed over.
asio::awaitable<Result<std::uint16_t>> receive_reply(IcmpEcho& echo) {
    std::array<std::uint8_t, REPLY_BOUND> message{};
    for (;;) {
        auto [ec, n] = co_await echo.socket.async_receive(asio::buffer(message), tuple_awaitable);
        if (ec) co_return fail(fmt::format("Echo receive failed: {}", ec.message()));
        if (auto sequence = echo_reply_sequence(echo.ipv6, std::span(message.data(), n))) co_return *sequence;
    }
}

// One echo waited for: its round trip, or nothing when no reply came in time.
asio::awaitable<Result<std::optional<double>>> echo_once(IcmpEcho& echo, Clock::duration limit) {
    const auto sequence = echo.next_sequence++;
    const auto sent_at = Clock::now();
    if (auto ec = co_await send_echo(echo, sequence); ec) co_return fail(fmt::format("Echo send failed: {}", ec.message()));
    // The deadline is fixed from the send instant, so passing over a stale reply does not restart
    // the wait: with a 2 s limit and a stale reply after 0.5 s, 1.5 s are left.
    const auto deadline = sent_at + limit;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) co_return std::optional<double>{};
        auto reply = co_await core::within(receive_reply(echo), left);
        // An empty outer value means the time ran out, which makes this a lost echo; an error
        // inside it means the receive failed, which ends the measurement.
        if (!reply) co_return std::optional<double>{};
        if (!*reply) co_return fail(reply->error());
        if (**reply == sequence) co_return std::optional<double>(millis_since(sent_at));
        // A late reply to an earlier echo: this one may still come.
    }
}

// Shared by send_loaded and read_loaded and owned by run_icmp_loaded, which reads it once both
// have ended. A sent echo past the warm-up sits in unanswered until its reply moves it to
// round_trips_ms or to lost.
struct LoadedTally {
    Clock::time_point phase_start;
    std::map<std::uint16_t, Clock::time_point> unanswered;
    std::vector<double> round_trips_ms;
    std::uint32_t lost = 0;
};

asio::awaitable<void> send_loaded(IcmpEcho& echo, LoadedTally& tally, const std::atomic<bool>& stop) {
    asio::steady_timer tick(co_await asio::this_coro::executor);
    for (std::uint64_t round = 0; !stop.load(std::memory_order_relaxed); ++round) {
        // Due times are reckoned from phase_start and not from the previous tick, so a slow send
        // does not shift the schedule: at 100 ms apart, round 15 is due at 1500 ms.
        tick.expires_at(tally.phase_start + round * LOADED_PING_INTERVAL);
        co_await tick.async_wait(tuple_awaitable);
        // The stop may have come during the wait; checking again avoids one more echo after the
        // phase has ended.
        if (stop.load(std::memory_order_relaxed)) break;
        const auto sequence = echo.next_sequence++;
        const auto sent_at = Clock::now();
        if (auto ec = co_await send_echo(echo, sequence); ec) {
            if (sent_at - tally.phase_start >= LOADED_WARM_UP) ++tally.lost;
            continue;
        }
        // Warm-up echoes are sent but not recorded, so read_loaded finds no entry for their
        // replies and drops them.
        if (sent_at - tally.phase_start >= LOADED_WARM_UP) tally.unanswered.emplace(sequence, sent_at);
    }
}

asio::awaitable<void> read_loaded(AppHandle app, IcmpEcho& echo, LoadedTally& tally, const IcmpLoadedRun& run) {
    for (;;) {
        auto sequence = co_await receive_reply(echo);
        if (!sequence) co_return;
        const auto found = tally.unanswered.find(*sequence);
        if (found == tally.unanswered.end()) continue;  // not counted, or a duplicate
        const auto sent_at = found->second;
        // Erased before the limit is checked, so a late reply is counted as lost here and not
        // again in the final pass of run_icmp_loaded.
        tally.unanswered.erase(found);
        const auto now = Clock::now();
        if (now - sent_at > run.ping_limit) {
            ++tally.lost;
            continue;
        }
        const double rtt_ms = std::chrono::duration<double, std::milli>(now - sent_at).count();
        tally.round_trips_ms.push_back(rtt_ms);
        const auto since_start = std::chrono::duration_cast<std::chrono::milliseconds>(now - tally.phase_start);
        const LoadedLatencySample sample{run.phase, run.elapsed_offset_ms + static_cast<std::uint64_t>(since_start.count()),
                                         rtt_ms};
        emit_quietly(app.events, EVENT_TEST_LOADED_LATENCY, to_json(sample));
    }
}

}  // namespace

std::vector<std::uint8_t> echo_request(bool ipv6, std::uint16_t sequence) {
    std::vector<std::uint8_t> request(ECHO_HEADER_SIZE + ECHO_PAYLOAD_SIZE, 0);
    request[0] = ipv6 ? ECHO_REQUEST_V6 : ECHO_REQUEST_V4;
    // The sequence goes in high byte first: 300 becomes 1 and 44, and echo_reply_sequence reads it
    // back as 1 * 256 + 44.
    request[6] = static_cast<std::uint8_t>(sequence >> 8);
    request[7] = static_cast<std::uint8_t>(sequence & 0xFF);
    return request;
}

std::optional<std::uint16_t> echo_reply_sequence(bool ipv6, std::span<const std::uint8_t> message) {
    if (message.size() < ECHO_HEADER_SIZE) return std::nullopt;
    if (message[0] != (ipv6 ? ECHO_REPLY_V6 : ECHO_REPLY_V4) || message[1] != 0) return std::nullopt;
    return static_cast<std::uint16_t>((message[6] << 8) | message[7]);
}

asio::awaitable<Result<IcmpEcho>> open_icmp_echo(std::string ip) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(ip, ec);
    if (ec) co_return fail(fmt::format("'{}' is no address for ICMP echo", ip));
    const bool ipv6 = address.is_v6();
    IcmpEcho echo{Protocol::socket(co_await asio::this_coro::executor), ipv6};
    echo.socket.open(ipv6 ? Protocol(AF_INET6, IPPROTO_ICMPV6) : Protocol(AF_INET, IPPROTO_ICMP), ec);
    if (ec) co_return fail(fmt::format("ICMP echo not allowed: {}", ec.message()));
    // ICMP has no ports, so the UDP endpoint merely carries the address, with port 0. Connecting
    // fixes the destination, which lets send_echo send without naming one.
    echo.socket.connect(Protocol::endpoint(asio::ip::udp::endpoint(address, 0)), ec);
    if (ec) co_return fail(fmt::format("ICMP echo cannot reach {}: {}", ip, ec.message()));
    co_return std::move(echo);
}

asio::awaitable<Result<LatencyStats>> run_icmp_latency(AppHandle app, IcmpEcho& echo, Clock::duration ping_limit) {
    const auto phase_start = Clock::now();
    std::vector<double> round_trips;
    for (std::uint32_t ping = 0; ping < PING_COUNT; ++ping) {
        auto answer = co_await echo_once(echo, ping_limit);
        // A failed send or receive ends the run, whereas an unanswered echo is skipped and shows
        // up as loss in the summary.
        if (!answer) co_return fail(answer.error());
        if (!*answer) continue;
        round_trips.push_back(**answer);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - phase_start);
        emit_quietly(app.events, EVENT_TEST_PROGRESS,
                     to_json(SpeedSample{"latency", static_cast<std::uint64_t>(elapsed.count()), **answer}));
    }
    const auto stats = summarize_round_trips(round_trips, PING_COUNT);
    if (!stats) co_return fail("No ICMP echo was answered");
    log().info("Latency by ICMP echo: min={:.2f}ms avg={:.2f}ms max={:.2f}ms loss={:.0f}%", stats->min_ms,
               stats->avg_ms, stats->max_ms, stats->loss_pct);
    co_return *stats;
}

asio::awaitable<LoadedFigures> run_icmp_loaded(AppHandle app, IcmpEcho& echo, IcmpLoadedRun run,
                                               const std::atomic<bool>& stop) {
    LoadedTally tally;
    tally.phase_start = Clock::now();
    // Whichever side returns first cancels the other, and the wait lasts until both have finished,
    // so the tally can be read afterwards. On stop, send_loaded returns; read_loaded is then cut
    // off in its receive and returns on the error.
    co_await (send_loaded(echo, tally, stop) || read_loaded(app, echo, tally, run));
    // Echoes still out at the end: lost once their limit has passed, otherwise not counted.
    const auto now = Clock::now();
    // With a 2 s limit, an echo sent 2.5 s ago is lost, and one sent 0.3 s ago enters neither
    // count.
    for (const auto& [sequence, sent_at] : tally.unanswered)
        if (now - sent_at > run.ping_limit) ++tally.lost;
    co_return summarize_loaded(std::move(tally.round_trips_ms), tally.lost);
}

}  // namespace tavrolin::app
