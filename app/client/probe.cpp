// Asking a peer which protocol version and capabilities it speaks.

#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "app/client/probe.hpp"
#include "core/line_tokens.hpp"
#include "app/client/peer_socket.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/protocol.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

asio::awaitable<std::optional<PeerCaps>> hello_exchange(std::string ip, std::uint16_t port, std::size_t max_line) {
    tcp::socket socket(co_await asio::this_coro::executor);
    if (auto ec = co_await connect_to_peer(socket, std::move(ip), port); ec) co_return std::nullopt;
    const std::string request = core::hello_request(core::PROTOCOL_VERSION);
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request), tuple_awaitable);
    if (ec) co_return std::nullopt;
    std::string buffer;
    auto line = co_await core::read_line_text(socket, buffer, max_line);
    if (!line) co_return std::nullopt;
    co_return parse_hello(*line);
}

}  // namespace

std::optional<PeerCaps> parse_hello(std::string_view line) {
    const auto tokens = core::split_white_space(line);
    if (tokens.size() < 2 || tokens[0] != "HELLO") return std::nullopt;
    const auto version = core::parse_unsigned_u32(tokens[1]);
    if (!version) return std::nullopt;
    return PeerCaps{*version, std::vector<std::string>(tokens.begin() + 2, tokens.end())};
}

asio::awaitable<std::optional<PeerCaps>> probe_peer(std::string ip, std::uint16_t port, ClientLimits limits) {
    // One limit over the whole exchange; when it passes the exchange is cancelled and its socket
    // closed with it. The caller's lane runs one handler at a time, so the exchange and its timer
    // never complete at once.
    auto caps = co_await core::within(hello_exchange(std::move(ip), port, limits.max_line_bytes), limits.probe);
    if (!caps || !*caps) co_return std::nullopt;
    co_return std::move(**caps);
}

asio::awaitable<std::optional<PeerCaps>> probe_peer(std::string ip, std::uint16_t port) {
    return probe_peer(std::move(ip), port, ClientLimits{});
}

}  // namespace tavrolin::app
