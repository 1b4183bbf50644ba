#pragma once
// The peer a terminal test runs against: "HOST", "HOST:PORT", or "[IPv6]:PORT", and an iperf3
// server as "iperf3://" followed by any of those.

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

inline constexpr std::string_view IPERF3_SCHEME = "iperf3://";

struct TestTarget {
    TargetAddress address;
    bool iperf3 = false;
    bool operator==(const TestTarget&) const = default;
};

// A Tavrolin peer on `tavrolin_port` by default, or with the scheme an iperf3 server on
// `iperf3_port` by default.
Result<TestTarget> parse_test_target(std::string_view text, std::uint16_t tavrolin_port, std::uint16_t iperf3_port);

// A rate in bits per second: digits with an optional fraction and K, M or G (powers of ten,
// either case), as "50M" or "1.5G"; refused at 0 or above 100 G.
Result<std::uint64_t> parse_rate_bps(std::string_view text);

}  // namespace tavrolin::app
