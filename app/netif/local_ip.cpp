#include "app/netif/local_ip.hpp"

#include <algorithm>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "app/netif/interface_addresses.hpp"
#include "core/address_text.hpp"

namespace tavrolin::app {
namespace {

namespace ip = boost::asio::ip;

// The source address the kernel picks for a datagram to `far_away` (connecting a UDP socket
// sends nothing); nothing when there is no route.
std::optional<ip::address> source_address_towards(const ip::address& far_away) {
    boost::asio::io_context io;
    ip::udp::socket socket(io);
    boost::system::error_code ec;
    const auto protocol = far_away.is_v4() ? ip::udp::v4() : ip::udp::v6();
    socket.open(protocol, ec);
    if (!ec) socket.bind({far_away.is_v4() ? ip::address(ip::address_v4::any()) : ip::address(ip::address_v6::any()), 0}, ec);
    if (!ec) socket.connect({far_away, 80}, ec);
    ip::udp::endpoint local;
    if (!ec) local = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    return local.address();
}

// A link-local address, with the interface it lives on as its zone: what two machines joined by
// one cable and no router can reach each other by.
std::optional<ip::address> link_local_address() {
    const auto addresses = interface_addresses();
    const auto found = std::ranges::find_if(addresses, [](const InterfaceAddress& entry) {
        return entry.address.is_v6() && entry.address.to_v6().is_link_local();
    });
    if (found == addresses.end()) return std::nullopt;
    auto v6 = found->address.to_v6();
    v6.scope_id(static_cast<unsigned long>(found->interface_index));
    return ip::address(v6);
}

}  // namespace

std::string local_ip() {
    if (auto v4 = source_address_towards(ip::make_address_v4("8.8.8.8"))) return v4->to_string();
    if (auto v6 = source_address_towards(ip::make_address_v6("2001:4860:4860::8888"))) return core::address_text(*v6);
    if (auto link_local = link_local_address()) return core::address_text(*link_local);
    return FALLBACK_LOCAL_IP;
}

}  // namespace tavrolin::app
