#pragma once
// The peer a terminal test runs against: "HOST", "HOST:PORT", or "[IPv6]:PORT".

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrolin::app {

struct TargetAddress {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const TargetAddress&) const = default;
};

Result<TargetAddress> parse_target_address(std::string_view text, std::uint16_t default_port);

}  // namespace tavrolin::app
