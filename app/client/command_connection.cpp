/*
 * Opens a connection to a peer, sends one command line and passes the connection on once the peer
 * has answered READY. The connect, send and read steps run strictly in that order, each through
 * step_before against one common deadline, so a slow step leaves less time for those after it.
 * Each step yields a Result whose error text gets the caller's label in front.
 * connect_and_send_cmd is the same path for callers that need only the socket, with payload
 * possibly right behind READY.
 */
#include "app/client/command_connection.hpp"

#include <array>
#include <chrono>

#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "app/client/peer_socket.hpp"
#include "app/records/utf8_lossy.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/protocol.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// One handshake step that has to finish before `deadline`; when it does not, it is cancelled and
// its error is the timeout's text.
template <class T>
asio::awaitable<Result<T>> step_before(asio::awaitable<Result<T>> step, Clock::time_point deadline) {
    // The time left is worked out afresh for each step: with a 10 s limit and 4 s spent
    // connecting, sending and reading have 6 s between them. An empty outcome means the time ran
    // out; otherwise it holds the step's own Result, error or not.
    auto outcome = co_await core::within(std::move(step), deadline - Clock::now());
    if (!outcome) co_return fail(boost::system::error_code(asio::error::timed_out).message());
    co_return std::move(*outcome);
}

// Holds the socket by reference, as the other steps do, so the socket has to outlive the awaited
// step.
asio::awaitable<Result<void>> connect_step(tcp::socket& socket, std::string ip, std::uint16_t port) {
    if (auto ec = co_await connect_to_peer(socket, std::move(ip), port); ec) co_return fail(ec.message());
    co_return ok();
}

asio::awaitable<Result<void>> send_step(tcp::socket& socket, const std::string& command) {
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(command), tuple_awaitable);
    if (ec) co_return fail(ec.message());
    co_return ok();
}

// async_read completes only when the array is full or the read fails, so a READY split over
// several packets is still put together, and the array's size keeps later payload bytes in the
// socket.
asio::awaitable<Result<std::string>> read_ready_bytes(tcp::socket& socket) {
    std::array<char, core::READY_REPLY.size()> ack{};
    auto [ec, length] = co_await asio::async_read(socket, asio::buffer(ack), tuple_awaitable);
    if (ec) co_return fail(ec == asio::error::eof ? "early eof" : ec.message());
    co_return std::string(ack.data(), ack.size());
}

// The line is read through the connection's own buffer, not a local one, so that bytes received
// behind the line are still there for the next reader.
asio::awaitable<Result<std::string>> read_ready_line(CommandConnection& connection, std::size_t max_line_bytes) {
    auto line = co_await core::read_line_text(connection.socket, connection.line_buffer, max_line_bytes);
    if (!line) co_return fail(line.error());
    co_return std::string(core::trim_white_space(*line));
}

// Not a coroutine itself: it picks one and returns its awaitable. The line limit is handed over by
// value, but the connection is referred to until that awaitable is done.
asio::awaitable<Result<std::string>> read_ready(CommandConnection& connection, ReadyReading reading,
                                                const ClientLimits& limits) {
    if (reading == ReadyReading::trimmed_line) return read_ready_line(connection, limits.max_line_bytes);
    return read_ready_bytes(connection.socket);
}

}  // namespace

// `limits` is a reference that is first read when the coroutine runs, so the caller has to keep it
// alive until the await ends.
asio::awaitable<Result<CommandConnection>> open_command_connection(std::string ip, std::uint16_t port,
                                                                   CommandHandshake handshake,
                                                                   const ClientLimits& limits) {
    // A legitimate server answers at once; the bound only stops a silent peer from holding the
    // connection, and with it a whole phase, for ever.
    const auto deadline = Clock::now() + limits.handshake;
    // Named, not inside the initializer: g++ 12 destroys temporaries of a co_await expression twice.
    const auto executor = co_await asio::this_coro::executor;
    CommandConnection connection{tcp::socket(executor), {}};
    const auto& label = handshake.label;

    // From here on an early return destroys the local connection and so closes its socket; a
    // caller gets either a connection past READY or an error.
    if (auto connected = co_await step_before(connect_step(connection.socket, std::move(ip), port), deadline);
        !connected)
        co_return fail(fmt::format("{} connect failed: {}", label, connected.error()));

    if (auto sent = co_await step_before(send_step(connection.socket, handshake.command), deadline); !sent)
        co_return fail(fmt::format("{} send command failed: {}", label, sent.error()));

    auto reply = co_await step_before(read_ready(connection, handshake.reading, limits), deadline);
    if (!reply) co_return fail(fmt::format("{} read READY failed: {}", label, reply.error()));
    // The expected text is trimmed just as the reply was. Spaces around READY therefore pass with
    // trimmed_line, while exact_bytes compares all 6 bytes.
    const std::string_view expected = handshake.reading == ReadyReading::trimmed_line
                                          ? core::trim_white_space(core::READY_REPLY)
                                          : core::READY_REPLY;
    if (*reply != expected) co_return fail(handshake.not_ready + utf8_lossy(*reply));
    co_return std::move(connection);
}

asio::awaitable<Result<tcp::socket>> connect_and_send_cmd(std::string ip, std::uint16_t port, std::string command,
                                                          std::string label, ClientLimits limits) {
    // Built before `label` is moved into the handshake below; afterwards the string could no
    // longer be relied on.
    auto not_ready = label + " expected READY, got: ";
    CommandHandshake handshake{std::move(command), std::move(label), std::move(not_ready), ReadyReading::exact_bytes};
    auto connection = co_await open_command_connection(std::move(ip), port, std::move(handshake), limits);
    if (!connection) co_return fail(connection.error());
    // Dropping the line buffer loses nothing, since the exact_bytes reading never puts anything in
    // it.
    co_return std::move(connection->socket);
}

}  // namespace tavrolin::app
