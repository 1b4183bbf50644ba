#include "app/client/peer_socket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read_until.hpp>
#include <fmt/format.h>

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

Result<std::string> take_line(std::string& buffer, boost::system::error_code ec, std::size_t length,
                              std::size_t max_bytes) {
    if (!ec) {
        std::string line = buffer.substr(0, length);
        buffer.erase(0, length);
        return line;
    }
    if (ec == asio::error::eof) {
        std::string rest = std::move(buffer);
        buffer.clear();
        return rest;
    }
    if (ec == asio::error::not_found) return fail(fmt::format("line longer than {} bytes", max_bytes));
    return fail(ec.message());
}

asio::awaitable<Result<std::string>> read_line(tcp::socket& socket, std::string& buffer, std::size_t max_bytes) {
    auto [ec, length] = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, max_bytes), '\n',
                                                        tuple_awaitable);
    co_return take_line(buffer, ec, length, max_bytes);
}

}  // namespace tavrolin::app
