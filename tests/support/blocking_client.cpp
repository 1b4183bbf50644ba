/*
 * Drives one TCP connection with blocking socket calls; a failed connect throws from the
 * constructor. The reading methods share `pending_`, where bytes received beyond one answer wait
 * for the next call, so reads of different kinds can follow one another without losing data. On a
 * closed or failed stream they return what had arrived.
 */
#include "tests/support/blocking_client.hpp"

#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace tavrolin::testing {
namespace asio = boost::asio;
using asio::ip::tcp;

BlockingClient::BlockingClient(std::uint16_t port) : BlockingClient(asio::ip::address_v4::loopback(), port) {}

BlockingClient::BlockingClient(const asio::ip::address& address, std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(address, port));
    socket_.set_option(tcp::no_delay(true));
}

BlockingClient::BlockingClient(std::uint16_t port, const asio::ip::address& source) : socket_(io_) {
    socket_.open(tcp::v4());
    // Port 0 lets the kernel pick the local port. The bind must precede connect, which would
    // otherwise choose the source address itself.
    socket_.bind(tcp::endpoint(source, 0));
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    socket_.set_option(tcp::no_delay(true));
}

void BlockingClient::send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }

void BlockingClient::shutdown_send() { socket_.shutdown(tcp::socket::shutdown_send); }

std::string BlockingClient::read_exactly(std::size_t count) {
    boost::system::error_code ec;
    if (pending_.size() < count) {
        // With 3 bytes pending and a count of 10 this asks for 7; if the stream ends after 4, the
        // caller gets 7 in all.
        std::string more(count - pending_.size(), '\0');
        auto n = asio::read(socket_, asio::buffer(more), ec);
        pending_.append(more.data(), n);
    }
    auto taken = pending_.substr(0, count);
    pending_.erase(0, taken.size());
    return taken;
}

std::string BlockingClient::read_line() {
    boost::system::error_code ec;
    // The read may take in bytes past the line feed; n covers the line alone and the rest stays
    // pending.
    auto n = asio::read_until(socket_, asio::dynamic_buffer(pending_), '\n', ec);
    if (ec) n = pending_.size();
    auto line = pending_.substr(0, n);
    pending_.erase(0, n);
    return line;
}

std::string BlockingClient::read_to_end() {
    boost::system::error_code ec;
    asio::read(socket_, asio::dynamic_buffer(pending_), ec);
    return std::exchange(pending_, {});
}

std::uint64_t BlockingClient::count_to_end() {
    std::uint64_t total = std::exchange(pending_, {}).size();
    std::vector<char> buffer(1 << 17);
    boost::system::error_code ec;
    for (;;) {
        auto n = socket_.read_some(asio::buffer(buffer), ec);
        total += n;
        if (ec) return total;
    }
}

}  // namespace tavrolin::testing
