/*
 * Builds the page URLs in two passes over the same addresses, so that IPv4 comes out ahead of IPv6
 * whatever order the interfaces were listed in.
 */
#include "app/browser_test/browser_test_urls.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/netif/interface_addresses.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {

std::vector<std::string> browser_test_urls(const std::vector<boost::asio::ip::address>& addresses) {
    std::vector<std::string> urls;
    auto add = [&urls](std::string url) {
        // A repeated URL keeps its first position; the linear search suits a list this short.
        if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
    };
    for (const auto& address : addresses)
        if (address.is_v4() && !address.is_loopback())
            add(fmt::format("http://{}:{}/", address.to_string(), core::SERVER_PORT));
    for (const auto& address : addresses)
        if (address.is_v6() && !address.is_loopback() && !address.to_v6().is_link_local() &&
            !address.to_v6().is_v4_mapped())
            add(fmt::format("http://[{}]:{}/", address.to_v6().to_string(), core::SERVER_PORT));
    return urls;
}

std::vector<std::string> browser_test_urls() {
    std::vector<boost::asio::ip::address> addresses;
    for (const auto& found : interface_addresses()) addresses.push_back(found.address);
    return browser_test_urls(addresses);
}

}  // namespace tavrolin::app
