#pragma once
// Whether a request's Host header names this computer. The browser test is served to the whole
// network, so a page on some web site could reach it through a DNS name it rebinds to a LAN
// address; the browser then still sends that site's name, which this check refuses.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace tavrolin::app {

struct ThisComputer {
    std::string host_name;                              // as the system reports it
    std::vector<boost::asio::ip::address> addresses;    // of its interfaces; loopback is always its own
    std::vector<std::string> search_domains;            // its DNS search list, lower case
};

// A Host header split from its port: an IP literal (IPv6 in brackets) or a DNS name, lower case
// and without a trailing dot. Nothing when the text is neither, or its port is not a number.
using HostName = std::variant<boost::asio::ip::address, std::string>;
std::optional<HostName> parse_host_header(std::string_view host);

// An IP literal of this computer, "localhost", or the host name (any case, the first label of it
// when the system names the computer with a domain) alone, with ".local", with ".home.arpa" or
// with a domain of the computer's own search list: "nas", "nas.local", "nas.fritz.box" for a
// computer named "nas" whose router hands out "fritz.box"; also the system's full name itself.
// No other suffix: "nas.attacker.example" is a name any site can point at this computer. And never
// "localhost." with anything after it, whatever the computer is called.
bool host_names_this_computer(std::string_view host, const ThisComputer& computer);

// Whether `address` is loopback or one of the computer's own.
bool is_own_address(const boost::asio::ip::address& address, const ThisComputer& computer);

// The host name, interface addresses and DNS search list right now.
ThisComputer this_computer();

}  // namespace tavrolin::app
