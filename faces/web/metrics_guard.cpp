/*
 * Compares a request's Host text exactly with the bound address, alone or with its port, so
 * "localhost" is refused on a loopback endpoint.
 */
#include "faces/web/metrics_endpoint.hpp"

#include <fmt/format.h>

namespace tavrolin::app::shell {

bool metrics_host_allowed(std::string_view host, const boost::asio::ip::tcp::endpoint& bound) {
    const auto address = bound.address();
    if (!address.is_loopback()) return true;
    const auto text = address.is_v6() ? fmt::format("[{}]", address.to_string()) : address.to_string();
    return host == text || host == fmt::format("{}:{}", text, bound.port());
}

}  // namespace tavrolin::app::shell
