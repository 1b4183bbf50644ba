#include "core/server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "core/address_text.hpp"
#include "core/admission.hpp"
#include "core/awaitable_token.hpp"
#include "core/io_lanes.hpp"
#include "core/line_reader.hpp"
#include "core/log.hpp"
#include "core/log_text.hpp"
#include "core/payload_receiver.hpp"
#include "core/payload_sender.hpp"
#include "core/protocol.hpp"
#include "core/server_activity.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::core {
namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

namespace {

spdlog::logger& log() {
    static auto logger = module_logger("server");
    return *logger;
}

// State of one connection, touched only from its own lane.
struct Connection {
    tcp::socket& socket;
    const ServerLimits& limits;
    std::string line_buffer;
    AdmissionTicket* ticket = nullptr;  // absent when served outside the accept loop
    ServerActivity* activity = nullptr;  // absent when nobody watches the traffic
    const ServerHooks* hooks = nullptr;  // absent when the application adds nothing
    Clock::time_point last_activity = Clock::now();
    std::optional<std::string> http_request_line{};  // set when the connection goes to the HTTP handler
    std::optional<std::string> session_command{};    // set when the connection goes to a session handler

    // What admission may do with the connection from now on.
    void stage(ConnectionStage stage) {
        if (ticket) ticket->set_stage(stage);
    }

    void touch() { last_activity = Clock::now(); }
};

// One line through the connection's bounded line buffer; the text excludes nothing (trimming is
// the caller's business).
asio::awaitable<Result<Line>> read_line(Connection& connection) {
    auto line = co_await core::read_line(connection.socket, connection.line_buffer, connection.limits.max_line_bytes);
    connection.touch();
    co_return line;
}

asio::awaitable<Result<void>> write_all(Connection& connection, std::string_view bytes) {
    auto [ec, written] = co_await asio::async_write(connection.socket, asio::buffer(bytes), tuple_awaitable);
    if (ec) co_return fail(ec.message());
    co_return ok();
}

asio::awaitable<Result<void>> serve_upload(Connection& connection) {
    connection.stage(ConnectionStage::Testing);
    TransferInProgress transfer(connection.activity, &ServerActivity::upload);
    if (auto ready = co_await write_all(connection, READY_REPLY); !ready) co_return ready;
    // Payload that arrived behind the command line, before the client could have seen READY, is
    // not part of the measurement.
    connection.line_buffer.clear();
    auto receiver = make_payload_receiver(connection.socket);
    std::uint64_t bytes = 0;
    std::optional<Clock::time_point> first_byte;
    for (;;) {
        auto [ec, length] = co_await receive_payload(connection.socket, receiver);
        if (ec || length == 0) break;
        connection.touch();
        if (!first_byte) first_byte = connection.last_activity;
        bytes += length;
        transfer.moved(length);
    }
    const std::uint64_t millis =
        first_byte ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *first_byte).count() : 0;
    (void)co_await write_all(connection, result_reply(bytes, millis));
    co_return ok();
}

ConnectionEnds ends_of(const tcp::socket& socket) {
    boost::system::error_code ignored;
    return {socket.local_endpoint(ignored), socket.remote_endpoint(ignored)};
}

// The application's look at a DOWNLOAD's socket at both ends of its sending.
ServerHooks::DownloadEnded download_began(Connection& connection) {
    if (!connection.hooks || !connection.hooks->download_began) return {};
    return connection.hooks->download_began(connection.socket.native_handle(), ends_of(connection.socket));
}

asio::awaitable<Result<void>> serve_download(Connection& connection, std::uint64_t duration_secs) {
    connection.stage(ConnectionStage::Testing);
    TransferInProgress transfer(connection.activity, &ServerActivity::download);
    if (auto ready = co_await write_all(connection, READY_REPLY); !ready) co_return ready;
    const auto download_ended = download_began(connection);
    auto sender = make_payload_sender(connection.socket);
    const auto secs = std::min(duration_secs, connection.limits.max_download_secs);
    const auto deadline = Clock::now() + std::chrono::seconds(secs);
    // The clock is read between sends; the transfer buffer under way when the deadline passes is
    // completed, so the client gets whole buffers, as if each had been one write.
    std::uint64_t sent = 0;
    for (;;) {
        const bool in_time = Clock::now() < deadline;
        const auto rest = rest_of_transfer_buffer(sent);
        if (!in_time && rest == 0) break;
        auto [ec, written] =
            co_await send_payload_some(connection.socket, sender, in_time ? PAYLOAD_OFFER_SIZE : rest);
        if (ec || written == 0) break;
        sent += written;
        transfer.moved(written);
        connection.touch();
    }
    if (download_ended) download_ended(connection.socket.native_handle());
    co_return ok();
}

// Between pings the session only waits: one that pings slowly may be closed for a newcomer, unless
// its address is running a test (its loaded-latency probe).
asio::awaitable<Result<void>> serve_latency(Connection& connection, std::uint32_t rounds) {
    connection.stage(ConnectionStage::Waiting);
    if (auto ready = co_await write_all(connection, READY_REPLY); !ready) co_return ready;
    for (std::uint32_t round = 1; round <= rounds; ++round) {
        auto line = co_await read_line(connection);
        if (!line) break;
        if (line->too_long)
            co_return fail(line_too_long_text("ping line", connection.limits.max_line_bytes));
        if (line->ended_stream && line->text.empty()) break;
        if (trim_white_space(line->text) == "PING") {
            connection.stage(ConnectionStage::Waiting);  // waiting afresh from this ping on
            if (auto pong = co_await write_all(connection, PONG_REPLY); !pong) co_return pong;
        }
        if (line->ended_stream) break;
    }
    co_return ok();
}

asio::awaitable<Result<void>> serve_exchange(Connection& connection) {
    auto line = co_await read_line(connection);
    // An HTTP request is the handler's to read and log; it stays evictable until it is whole.
    if (line && !line->too_long && connection.hooks && connection.hooks->http && is_http_request_line(line->text)) {
        connection.http_request_line = std::move(line->text);
        co_return ok();
    }
    connection.stage(ConnectionStage::Serving);
    if (!line && connection.ticket && connection.ticket->evicted())
        co_return fail("closed without a command to make room for new connections");
    if (!line) co_return fail(line.error());
    if (line->too_long)
        co_return fail(line_too_long_text("command line", connection.limits.max_line_bytes));
    if (!is_valid_utf8(line->text)) co_return fail("stream did not contain valid UTF-8");

    const auto text = trim_white_space(line->text);
    const Command command = parse_command(text);
    switch (command.kind) {
        case CommandKind::Upload: co_return co_await serve_upload(connection);
        case CommandKind::Download: co_return co_await serve_download(connection, command.download_secs);
        case CommandKind::Latency: co_return co_await serve_latency(connection, command.latency_rounds);
        case CommandKind::Hello: co_return co_await write_all(connection, hello_reply());
        case CommandKind::Unknown: break;
    }
    if (connection.hooks && connection.hooks->opens_session && connection.hooks->session &&
        connection.hooks->opens_session(text)) {
        connection.session_command = std::string(text);
        co_return ok();
    }
    if (connection.hooks && connection.hooks->answer_command) {
        auto reply = co_await connection.hooks->answer_command(std::string(text), ends_of(connection.socket));
        if (reply) co_return co_await write_all(connection, *reply);
    }
    log().warn("Unknown command: {}", quote_escaped(text));
    co_return ok();
}

// Ends when the connection has shown no activity for the limit; cancelled when the exchange ends.
asio::awaitable<void> idle_watchdog(const Connection& connection) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_at(connection.last_activity + connection.limits.idle_limit);
        auto [ec] = co_await timer.async_wait(tuple_awaitable);
        if (ec) co_return;  // cancelled: the exchange ended first
        if (Clock::now() - connection.last_activity >= connection.limits.idle_limit) co_return;
    }
}

std::string peer_text(const tcp::socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) return "unknown peer";
    return endpoint_text(endpoint);
}

// The socket stays here: eviction still reaches it, and it is closed below when the handler ends.
asio::awaitable<void> hand_over_http(Connection& connection) {
    std::string received = std::move(*connection.http_request_line);
    received += connection.line_buffer;
    connection.line_buffer.clear();
    // Named, not a temporary of the co_await expression: g++ 12 destroys those twice.
    HttpHandOver hand_over{connection.socket, std::move(received),
                           [&connection](ConnectionStage stage) { connection.stage(stage); }};
    co_await connection.hooks->http(std::move(hand_over));
}

asio::awaitable<void> hand_over_session(Connection& connection) {
    SessionHandOver hand_over{connection.socket, std::move(*connection.session_command),
                              std::move(connection.line_buffer), ends_of(connection.socket),
                              [&connection](ConnectionStage stage) { connection.stage(stage); }};
    connection.line_buffer.clear();
    co_await connection.hooks->session(std::move(hand_over));
}

asio::awaitable<Result<void>> serve_connection(tcp::socket stream, ServerLimits limits, AdmissionTicket* ticket,
                                               ServerActivity* activity, const ServerHooks* hooks) {
    boost::system::error_code ignored;
    stream.set_option(tcp::no_delay(true), ignored);
    Connection connection{stream, limits, {}, ticket, activity, hooks};
    if (ticket && !ticket->attach(stream)) co_return fail("closed without a command to make room for new connections");
    // Reads fill the whole line buffer at once, as a buffered reader would: payload sent right
    // behind an UPLOAD line lands here and is discarded instead of being counted.
    connection.line_buffer.reserve(limits.max_line_bytes);
    auto outcome = co_await (serve_exchange(connection) || idle_watchdog(connection));
    if (outcome.index() == 0 && connection.http_request_line) co_await hand_over_http(connection);
    if (outcome.index() == 0 && connection.session_command) co_await hand_over_session(connection);
    if (ticket) ticket->detach();
    stream.shutdown(tcp::socket::shutdown_send, ignored);
    stream.close(ignored);
    if (outcome.index() == 1)
        co_return fail(fmt::format("no activity for {} s",
                                   std::chrono::duration_cast<std::chrono::seconds>(limits.idle_limit).count()));
    co_return std::get<0>(std::move(outcome));
}

asio::awaitable<void> connection_task(tcp::socket socket, std::string peer, ServerLimits limits,
                                      std::shared_ptr<AdmissionTicket> ticket, ServerActivity* activity,
                                      std::shared_ptr<const ServerHooks> hooks) {
    auto result = co_await serve_connection(std::move(socket), limits, ticket.get(), activity, hooks.get());
    if (!result) log().warn("Connection error from {}: {}", peer, result.error());
}

asio::awaitable<void> accept_loop(tcp::acceptor listener, IoLanes& lanes, ServerLimits limits,
                                  std::shared_ptr<Admission> admission, ServerActivity* activity,
                                  std::shared_ptr<const ServerHooks> hooks) {
    for (;;) {
        // A connection lives on one single-threaded lane: its exchange and its idle watchdog never
        // run at once, and eviction reaches it by posting to the same lane.
        const auto lane = lanes.next();
        auto [ec, socket] = co_await listener.async_accept(lane, tuple_awaitable);
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            log().error("Accept error: {}", ec.message());
            continue;
        }
        std::string peer = peer_text(socket);
        log().debug("Connection from {}", peer);
        boost::system::error_code no_peer;
        const auto client = socket.remote_endpoint(no_peer).address();
        if (no_peer) continue;  // already gone
        auto ticket = admission->admit(client, lane);
        if (!ticket) {
            log().warn("Too many connections: closing the one from {}", peer);
            continue;  // the socket closes as it goes out of scope
        }
        asio::co_spawn(lane,
                       connection_task(std::move(socket), std::move(peer), limits, std::move(ticket), activity, hooks),
                       asio::detached);
    }
}

}  // namespace

Result<tcp::acceptor> bind_listener(const asio::any_io_executor& executor, const tcp::endpoint& endpoint,
                                    int backlog) {
    boost::system::error_code ec;
    tcp::acceptor acceptor(executor);
    if (acceptor.open(endpoint.protocol(), ec); ec) return fail(ec.message());
    // IPv4 clients come through the IPv4 listener and keep their dotted addresses; an IPv6
    // listener never sees them as mapped addresses.
    if (endpoint.address().is_v6())
        if (acceptor.set_option(asio::ip::v6_only(true), ec); ec) return fail(ec.message());
    if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) return fail(ec.message());
    if (acceptor.bind(endpoint, ec); ec) return fail(ec.message());
    if (acceptor.listen(backlog, ec); ec) return fail(ec.message());
    return acceptor;
}

Result<tcp::acceptor> bind_listener(const asio::any_io_executor& executor, std::uint16_t port) {
    return bind_listener(executor, tcp::endpoint(asio::ip::address_v4::any(), port));
}

std::shared_ptr<Admission> make_admission(const ServerLimits& limits) {
    return std::make_shared<Admission>(AdmissionLimits{limits.max_connections, limits.max_connections_per_address});
}

asio::awaitable<Result<void>> start_server(std::uint16_t port, IoLanes& lanes, ServerLimits limits,
                                           ServerActivity* activity, ServerHooks hooks,
                                           std::shared_ptr<Admission> admission) {
    const auto executor = co_await asio::this_coro::executor;
    auto listener = bind_listener(executor, port);
    if (!listener) co_return fail(listener.error());
    log().info("Tavrolin TCP server listening on 0.0.0.0:{}", port);
    auto ipv6_listener = bind_listener(executor, tcp::endpoint(asio::ip::address_v6::any(), port));
    if (!ipv6_listener) {
        log().warn("IPv6 unavailable ({}): serving IPv4 only", ipv6_listener.error());
        co_await serve(std::move(*listener), lanes, limits, activity, std::move(hooks), std::move(admission));
        co_return ok();
    }
    log().info("Tavrolin TCP server listening on [::]:{}", port);
    co_await serve(std::move(*listener), std::move(*ipv6_listener), lanes, limits, activity, std::move(hooks),
                   std::move(admission));
    co_return ok();
}

asio::awaitable<void> serve(tcp::acceptor listener, IoLanes& lanes, ServerLimits limits, ServerActivity* activity,
                            ServerHooks hooks, std::shared_ptr<Admission> admission) {
    if (!admission) admission = make_admission(limits);
    co_await accept_loop(std::move(listener), lanes, limits, std::move(admission), activity,
                         std::make_shared<const ServerHooks>(std::move(hooks)));
}

asio::awaitable<void> serve(tcp::acceptor ipv4_listener, tcp::acceptor ipv6_listener, IoLanes& lanes,
                            ServerLimits limits, ServerActivity* activity, ServerHooks hooks,
                            std::shared_ptr<Admission> admission) {
    // One connection limit over both families: it bounds what the machine spends, not a family.
    if (!admission) admission = make_admission(limits);
    auto shared_hooks = std::make_shared<const ServerHooks>(std::move(hooks));
    co_await (accept_loop(std::move(ipv4_listener), lanes, limits, admission, activity, shared_hooks) &&
              accept_loop(std::move(ipv6_listener), lanes, limits, admission, activity, shared_hooks));
}

asio::awaitable<Result<void>> handle_connection(tcp::socket stream, ServerLimits limits, ServerHooks hooks) {
    co_return co_await serve_connection(std::move(stream), limits, nullptr, nullptr, &hooks);
}

}  // namespace tavrolin::core
