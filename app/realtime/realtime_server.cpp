/*
 * Answers a probe client over two channels: a TCP connection that opens the session and returns
 * its figures, and UDP sockets that carry the timed packets in between. serve_session runs on its
 * caller's executor and hops to the lane through run_on whenever it needs the session table;
 * receive, take and send_stream stay on that lane and share each Session without a lock. Arriving
 * packets decide where, and under which period, the session's own stream is sent. A server is
 * bound, then started, then given sessions, and a session's figures must be drawn before close
 * erases its arrivals.
 */
#include "app/realtime/realtime_server.hpp"

#include <array>
#include <chrono>
#include <random>
#include <span>
#include <unordered_map>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "app/lib/run_on.hpp"
#include "app/realtime/realtime_clock.hpp"
#include "app/realtime/realtime_lines.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

namespace {

spdlog::logger& log() {
    static auto logger = module_logger("realtime");
    return *logger;
}

// Sessions at once on this machine: one per running test, with room for a few stale ones.
constexpr std::size_t MAX_SESSIONS = 8;
// What one session keeps of its client's datagrams: a day of a call's stream in each period
// is more than a test sends; beyond it arrivals are no longer logged.
constexpr std::size_t MAX_ARRIVALS_PER_SESSION = 1 << 22;
// Set aside for each period's log when a session opens, so early arrivals cause no reallocation; a
// starting size, not a limit.
constexpr std::size_t ARRIVALS_RESERVED = 1024;
// The session's own stream pauses when its client has not been heard for this long (between
// periods), and the session ends when its client has been silent for the second.
constexpr auto PAUSE_AFTER_SILENCE = std::chrono::milliseconds(200);
constexpr auto END_AFTER_SILENCE = std::chrono::seconds(60);
// Silence is only looked at this often, so a session ends between 60 and about 65 s after its
// client was last heard.
constexpr auto SILENCE_CHECK = std::chrono::seconds(5);
constexpr std::size_t MAX_LINE_BYTES = 8192;

// Shared by the session table and the send_stream coroutine: close drops the table's reference,
// and the object lives on until the coroutine has seen `closed` and returned.
struct Session {
    // The datagram is allocated once, zero-filled, at the profile's size; each send writes a fresh
    // header into it and keeps the length.
    Session(asio::any_io_executor lane, std::uint64_t token, asio::ip::address client, RealtimeProfile profile)
        : token(token), client(std::move(client)), profile(profile), timer(std::move(lane)),
          datagram(profile.payload_bytes, 0) {
        for (auto& period_log : arrivals) period_log.reserve(ARRIVALS_RESERVED);
    }
    std::uint64_t token;
    asio::ip::address client;
    RealtimeProfile profile;
    // Empty until the first accepted datagram, and send_stream stays quiet until then: the TCP
    // connection gives the client's address but not its UDP port.
    std::optional<udp::endpoint> client_end;
    // Starts at the opening, so a client that never sends a datagram also runs into
    // END_AFTER_SILENCE.
    Clock::time_point last_heard = Clock::now();
    RealtimePeriod period = RealtimePeriod::Idle;
    std::array<std::vector<ArrivedPacket>, REALTIME_PERIOD_COUNT> arrivals;
    // Counted over all periods together, so MAX_ARRIVALS_PER_SESSION bounds the session's total
    // rather than each log.
    std::size_t logged = 0;
    // Per period, both the number of packets sent and the sequence of the next one, so sequences
    // start at 0 in each period.
    PeriodCounts sent{};
    asio::steady_timer timer;
    std::vector<std::uint8_t> datagram;
    bool closed = false;
};

// Two 32-bit draws fill the upper and lower halves of the token.
std::uint64_t new_token() {
    std::random_device seed;
    return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
}

}  // namespace

// Everything below is touched only on `lane_`, except the counter.
class RealtimeServer : public std::enable_shared_from_this<RealtimeServer> {
public:
    // The sockets are only tied to the lane here; bind opens them.
    RealtimeServer(asio::any_io_executor lane, std::shared_ptr<core::Admission> admission)
        : lane_(std::move(lane)), admission_(std::move(admission)), ipv4_(lane_), ipv6_(lane_) {}

    // IPv4 is required and its failure is returned; IPv6 is optional, and a failure there leaves
    // its socket closed, which start checks.
    Result<void> bind(std::uint16_t port) {
        boost::system::error_code ec;
        if (ipv4_.open(udp::v4(), ec); ec) return fail(ec.message());
        if (ipv4_.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec); ec) return fail(ec.message());
        // send_stream sends synchronously on the lane. Non-blocking mode makes a full send buffer
        // fail at once instead of holding up the other sessions.
        ipv4_.non_blocking(true, ec);
        // Read back because port 0 lets the system choose; IPv6 must then bind the same number.
        port_ = ipv4_.local_endpoint(ec).port();
        if (ipv6_.open(udp::v6(), ec); !ec) {
            // Must come before the bind: an IPv6 socket that also took IPv4 traffic would clash
            // with the IPv4 socket on the same port.
            ipv6_.set_option(asio::ip::v6_only(true), ec);
            ipv6_.bind(udp::endpoint(asio::ip::address_v6::any(), port_), ec);
            if (ec) ipv6_.close(ec);
            else ipv6_.non_blocking(true, ec);
        }
        return ok();
    }

    // Separate from the constructor because shared_from_this needs an owning shared_ptr. Each
    // receive loop holds one too, which keeps the socket it refers to alive.
    void start() {
        asio::co_spawn(lane_, receive(ipv4_, shared_from_this()), asio::detached);
        if (ipv6_.is_open()) asio::co_spawn(lane_, receive(ipv6_, shared_from_this()), asio::detached);
    }

    // Opens the session, replies with its token, waits for the client's closing request or its
    // silence, then closes. A failed reply skips the wait but still reaches close, so the slot is
    // given back.
    asio::awaitable<void> serve_session(core::SessionHandOver hand_over) {
        const auto profile = parse_realtime_request(hand_over.command);
        if (!profile) co_return;
        hand_over.stage(core::ConnectionStage::Testing);
        auto self = shared_from_this();
        const auto client = hand_over.ends.remote.address();
        const auto token = co_await run_on(lane_, self->open(client, *profile));
        if (!token) {
            log().warn("Real-time session refused for {}: {} sessions already open", client.to_string(), MAX_SESSIONS);
            co_return;
        }
        const auto reply = realtime_reply(*token);
        auto [ec, n] = co_await asio::async_write(hand_over.socket, asio::buffer(reply), tuple_awaitable);
        if (!ec) {
            // Bytes that were read along with the request may already hold the start of the next
            // line, so they seed the line reader.
            std::string buffer = std::move(hand_over.received);
            // Whichever side finishes first cancels the other. A client that hangs up ends the
            // read, so it frees its session without waiting for the silence limit.
            co_await (answer_done(hand_over.socket, buffer, *token) || watch_silence(*token));
        }
        (void)co_await run_on(lane_, self->close(*token));
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::uint16_t port() const { return port_; }

private:
    asio::awaitable<void> answer_done(asio::ip::tcp::socket& socket, std::string& buffer, std::uint64_t token) {
        auto line = co_await core::read_line_text(socket, buffer, MAX_LINE_BYTES);
        if (!line) co_return;
        const auto sent = parse_done_request(*line);
        if (!sent) co_return;
        // Summarising runs on the lane because take may still be appending to the same logs.
        const auto figures = co_await run_on(lane_, shared_from_this()->finish(token, *sent));
        const auto reply = figures_reply(figures);
        (void)co_await asio::async_write(socket, asio::buffer(reply), tuple_awaitable);
    }

    asio::awaitable<void> watch_silence(std::uint64_t token) {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(SILENCE_CHECK);
            auto [ec] = co_await timer.async_wait(tuple_awaitable);
            if (ec) co_return;
            // An empty answer means the session is already gone, which ends the watch as silence
            // does.
            const auto heard = co_await run_on(lane_, shared_from_this()->last_heard(token));
            if (!heard || Clock::now() - *heard > END_AFTER_SILENCE) co_return;
        }
    }

    // The limit check, the token's uniqueness check and the insertion run on the lane without a
    // suspension between them, so two openings cannot take the same last slot.
    asio::awaitable<std::optional<std::uint64_t>> open(asio::ip::address client, RealtimeProfile profile) {
        if (sessions_.size() >= MAX_SESSIONS) co_return std::nullopt;
        auto token = new_token();
        while (sessions_.contains(token)) token = new_token();
        auto session = std::make_shared<Session>(lane_, token, std::move(client), profile);
        sessions_.emplace(token, session);
        asio::co_spawn(lane_, send_stream(session, shared_from_this()), asio::detached);
        co_return token;
    }

    asio::awaitable<std::optional<Clock::time_point>> last_heard(std::uint64_t token) {
        const auto found = sessions_.find(token);
        if (found == sessions_.end()) co_return std::nullopt;
        co_return found->second->last_heard;
    }

    // Pairs the server's own counts with its log of the client's stream, measured against what the
    // client says it sent. An unknown token yields default figures.
    asio::awaitable<ServerPeriods> finish(std::uint64_t token, PeriodCounts client_sent) {
        ServerPeriods periods;
        const auto found = sessions_.find(token);
        if (found == sessions_.end()) co_return periods;
        auto& session = *found->second;
        periods.sent = session.sent;
        for (std::size_t period = 0; period < REALTIME_PERIOD_COUNT; ++period)
            periods.received[period] = summarize_stream(session.arrivals[period], client_sent[period]);
        co_return periods;
    }

    // True when the session was still open.
    asio::awaitable<bool> close(std::uint64_t token) {
        const auto found = sessions_.find(token);
        if (found == sessions_.end()) co_return false;
        // The flag goes up before the cancel: cancelling wakes a pending wait, but a wait that has
        // already expired is not undone, and the flag stops that tick from sending.
        found->second->closed = true;
        found->second->timer.cancel();
        sessions_.erase(found);
        co_return true;
    }

    // The session's own stream, on a fixed schedule; a tick that finds the client silent sends
    // nothing and is not counted.
    static asio::awaitable<void> send_stream(std::shared_ptr<Session> session, std::shared_ptr<RealtimeServer> self) {
        auto next = Clock::now();
        while (!session->closed) {
            next += session->profile.interval;
            const auto now = Clock::now();
            // With a 20 ms interval and a tick due at 100 ms, waking at 115 ms sends at once and
            // keeps the schedule. At 150 ms the tick lies more than one interval back, so the
            // schedule restarts at 150 and the missed ticks are not sent in a burst.
            if (next < now - session->profile.interval) next = now;  // fell behind: resume the rhythm from here
            session->timer.expires_at(next);
            co_await session->timer.async_wait(tuple_awaitable);
            if (session->closed) co_return;
            // Skipped ticks leave the sequence alone, so a pause does not look like loss to the
            // client.
            if (!session->client_end || Clock::now() - session->last_heard > PAUSE_AFTER_SILENCE) continue;
            const auto index = static_cast<std::size_t>(session->period);
            RealtimePacket packet{session->period, session->token, session->sent[index], realtime_clock_us()};
            write_realtime_header(session->datagram, packet);
            // The reply must leave through the socket of the client's address family.
            auto& socket = session->client_end->address().is_v4() ? self->ipv4_ : self->ipv6_;
            boost::system::error_code ec;
            socket.send_to(asio::buffer(session->datagram), *session->client_end, 0, ec);
            ++session->sent[index];  // sent or dropped at this end, it was the stream's turn
        }
    }

    static asio::awaitable<void> receive(udp::socket& socket, std::shared_ptr<RealtimeServer> self) {
        // The extra byte exposes oversized datagrams: they arrive with a size above the maximum
        // instead of being cut to exactly the maximum.
        std::array<std::uint8_t, REALTIME_MAX_DATAGRAM + 1> buffer{};
        udp::endpoint sender;
        for (;;) {
            auto [ec, size] = co_await socket.async_receive_from(asio::buffer(buffer), sender, tuple_awaitable);
            if (ec == asio::error::operation_aborted) co_return;
            // Other errors concern a single datagram or an earlier send, so the loop goes on; only
            // a cancelled or closed socket ends it.
            if (ec) continue;
            // Taken before any parsing, so the handling time does not count as network delay.
            const auto received_us = realtime_clock_us();
            if (!self->take(std::span<const std::uint8_t>(buffer.data(), size), sender, received_us))
                self->dropped_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Session state changes only after the token, the address and the admission have all passed; a
    // false return is what receive counts as dropped.
    bool take(std::span<const std::uint8_t> datagram, const udp::endpoint& sender, std::int64_t received_us) {
        const auto packet = parse_realtime_packet(datagram);
        if (!packet) return false;
        const auto found = sessions_.find(packet->token);
        if (found == sessions_.end()) return false;
        auto& session = *found->second;
        if (sender.address() != session.client || !admission_->runs_test_from(sender.address())) return false;
        // Refreshed with each accepted datagram, so the stream follows a client whose UDP port
        // changes midway.
        session.client_end = sender;
        session.last_heard = Clock::now();
        session.period = packet->period;
        // A full log stops only the logging; the lines above still keep the session and its stream
        // alive.
        if (session.logged < MAX_ARRIVALS_PER_SESSION) {
            session.arrivals[static_cast<std::size_t>(packet->period)].push_back(
                ArrivedPacket{packet->sequence, packet->sent_us, received_us});
            ++session.logged;
        }
        return true;
    }

    asio::any_io_executor lane_;
    std::shared_ptr<core::Admission> admission_;
    udp::socket ipv4_, ipv6_;
    std::uint16_t port_ = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<Session>> sessions_;
    std::atomic<std::uint64_t> dropped_{0};
};

// When bind fails the error is returned and the server is released without a receive loop ever
// having started.
Result<std::shared_ptr<RealtimeServer>> start_realtime_server(asio::any_io_executor lane, std::uint16_t port,
                                                               std::shared_ptr<core::Admission> admission) {
    auto server = std::make_shared<RealtimeServer>(std::move(lane), std::move(admission));
    if (auto bound = server->bind(port); !bound) return fail(bound.error());
    server->start();
    return server;
}

// Replaces two hooks and passes the others through. Both use parse_realtime_request, so a command
// the first accepts is also accepted by serve_session.
core::ServerHooks realtime_server_hooks(std::shared_ptr<RealtimeServer> server, core::ServerHooks hooks) {
    hooks.opens_session = [](std::string_view command) { return parse_realtime_request(command).has_value(); };
    // The captured shared_ptr keeps the server alive as long as the hook; the coroutine reads it
    // from the closure, which must still exist when the coroutine first runs.
    hooks.session = [server](core::SessionHandOver hand_over) -> asio::awaitable<void> {
        co_await server->serve_session(std::move(hand_over));
    };
    return hooks;
}

std::uint64_t dropped_datagrams(const RealtimeServer& server) { return server.dropped(); }
std::uint16_t realtime_port(const RealtimeServer& server) { return server.port(); }

}  // namespace tavrolin::app
