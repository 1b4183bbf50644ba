/*
 * Finds this computer's IPv4 address through a chain of socket calls, each run only while `ec` is
 * clear, so the first failure ends in the fallback.
 */
#include "app/lib/local_ip.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace tavrolin::app {

std::string local_ip() {
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(ip::udp::v4(), ec);
    if (!ec) socket.bind({ip::address_v4::any(), 0}, ec);
    if (!ec) socket.connect({ip::make_address_v4("8.8.8.8"), 80}, ec);
    ip::udp::endpoint local;
    if (!ec) local = socket.local_endpoint(ec);
    if (ec) return FALLBACK_LOCAL_IP;
    return local.address().to_string();
}

}  // namespace tavrolin::app
