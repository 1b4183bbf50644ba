// Opening a command connection: connect, send one command line, wait for the 6 bytes of READY.

#include <array>
#include <chrono>

#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "app/client/command_connection.hpp"
#include "app/client/peer_socket.hpp"
#include "app/records/utf8_lossy.hpp"
#include "core/protocol.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The error of one handshake step that had to finish before `deadline`.
template <class... Values>
asio::awaitable<boost::system::error_code> step_before(asio::awaitable<std::tuple<boost::system::error_code, Values...>> step,
                                                       Clock::time_point deadline) {
    auto outcome = co_await core::within(std::move(step), deadline - Clock::now());
    if (!outcome) co_return asio::error::timed_out;
    co_return std::get<0>(*outcome);
}

asio::awaitable<std::tuple<boost::system::error_code>> connect_step(tcp::socket& socket, std::string ip,
                                                                    std::uint16_t port) {
    co_return std::tuple{co_await connect_to_peer(socket, std::move(ip), port)};
}

std::string read_error_text(boost::system::error_code ec) {
    return ec == asio::error::eof ? "early eof" : ec.message();
}

}  // namespace

asio::awaitable<Result<tcp::socket>> connect_and_send_cmd(std::string ip, std::uint16_t port, std::string command,
                                                          std::string label, ClientLimits limits) {
    // A legitimate server answers at once; the bound only stops a silent peer from holding the
    // stream, and with it the whole phase, for ever.
    const auto deadline = Clock::now() + limits.handshake;
    tcp::socket socket(co_await asio::this_coro::executor);

    if (auto ec = co_await step_before(connect_step(socket, std::move(ip), port), deadline); ec)
        co_return fail(fmt::format("{} connect failed: {}", label, ec.message()));

    if (auto ec = co_await step_before(asio::async_write(socket, asio::buffer(command), tuple_awaitable), deadline); ec)
        co_return fail(fmt::format("{} send command failed: {}", label, ec.message()));

    // Exactly the acknowledgement and not a byte more: payload may follow right behind it.
    std::array<char, core::READY_REPLY.size()> ack{};
    if (auto ec = co_await step_before(asio::async_read(socket, asio::buffer(ack), tuple_awaitable), deadline); ec)
        co_return fail(fmt::format("{} read READY failed: {}", label, read_error_text(ec)));

    const std::string_view received(ack.data(), ack.size());
    if (received != core::READY_REPLY)
        co_return fail(fmt::format("{} expected READY, got: {}", label, utf8_lossy(received)));
    co_return std::move(socket);
}

}  // namespace tavrolin::app
