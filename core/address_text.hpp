#pragma once
// How peer addresses are written: the one canonical text an IPv6 address is stored and compared
// by, and "address:port" with brackets around IPv6 only, so IPv4 text stays exactly as it was.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/result.hpp"

namespace tavrolin::core {

// A peer address as typed (brackets optional) in the text every client connection and the
// history use. IPv4 text and host names pass unchanged; an IPv6 literal becomes its RFC 5952
// form (lower case, shortest, no brackets) with its zone kept. A link-local IPv6 address must
// name the interface it is reached through, and a zone must name an interface of this machine.
Result<std::string> canonical_peer_address(std::string_view text);

// RFC 5952 text of an address; a link-local IPv6 address with a scope gets "%" and the name of
// that interface (its number when no interface has it). An IPv4-mapped IPv6 address is written
// as the IPv4 address it carries.
std::string address_text(const boost::asio::ip::address& address);

// "host:port", with the host in brackets when it is an IPv6 address.
std::string host_port_text(std::string_view host, std::uint16_t port);

std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace tavrolin::core
