#pragma once
// The addresses this machine has on its network interfaces: for publishing our own host name, and
// for finding the interface a connected socket uses.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace tavrolin::app {

struct InterfaceAddress {
    int interface_index = 0;
    boost::asio::ip::address address;
    bool operator==(const InterfaceAddress&) const = default;
    bool operator<(const InterfaceAddress& other) const {
        return std::tie(interface_index, address) < std::tie(other.interface_index, other.address);
    }
};

// IPv4 and IPv6 addresses of interfaces that are up, loopback left out, in a stable order.
std::vector<InterfaceAddress> interface_addresses();

// The name of the interface that holds `address` (loopback included), e.g. a socket's own address
// as getsockname() gives it; an IPv4 address mapped into IPv6 is taken as the IPv4 one.
std::optional<std::string> interface_with_address(const boost::asio::ip::address& address);

}  // namespace tavrolin::app
