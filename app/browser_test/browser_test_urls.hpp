#pragma once
// The addresses another device types to test this computer from its browser.

#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace tavrolin::app {

// "http://ADDRESS:15201/" for each address that another device can reach: IPv4 first, then IPv6
// in brackets; loopback and link-local IPv6 (which would need a zone) left out, duplicates once.
std::vector<std::string> browser_test_urls(const std::vector<boost::asio::ip::address>& addresses);

// The same for this computer's interfaces right now.
std::vector<std::string> browser_test_urls();

}  // namespace tavrolin::app
