/*
 * Connects a socket from address text, directly for a numeric address and through the resolver
 * otherwise, returning lookup and connect failures as an error code.
 */
#include "app/client/peer_socket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/awaitable_token.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<boost::system::error_code> connect_to_peer(tcp::socket& socket, std::string ip, std::uint16_t port) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(ip, ec);
    if (!ec) {
        auto [connect_ec] = co_await socket.async_connect(tcp::endpoint(address, port), tuple_awaitable);
        co_return connect_ec;
    }
    tcp::resolver resolver(socket.get_executor());
    auto [resolve_ec, endpoints] = co_await resolver.async_resolve(ip, std::to_string(port), tuple_awaitable);
    if (resolve_ec) co_return resolve_ec;
    auto [connect_ec, endpoint] = co_await asio::async_connect(socket, endpoints, tuple_awaitable);
    co_return connect_ec;
}

}  // namespace tavrolin::app
