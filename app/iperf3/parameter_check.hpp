#pragma once
// Which tests this server takes: what an iperf3 client may ask, and the error number it gets for
// anything else (it prints its own text for the number), with a reason for this side's log.

#include <cstdint>
#include <optional>
#include <string>

#include "app/iperf3/wire.hpp"

namespace tavrolin::app::iperf3 {

inline constexpr std::uint32_t MAX_STREAMS = 128;
inline constexpr std::uint64_t MAX_TIME_SECS = 86400;
inline constexpr std::uint64_t MAX_OMIT_SECS = 600;
inline constexpr std::uint64_t MAX_TCP_BLOCK = 1024 * 1024;
inline constexpr std::uint64_t MAX_UDP_BLOCK = 65507;  // the largest UDP payload over IPv4
inline constexpr std::uint64_t MAX_WINDOW = 512ull * 1024 * 1024;
inline constexpr std::uint64_t DEFAULT_TCP_BLOCK = 128 * 1024;
inline constexpr std::uint64_t DEFAULT_UDP_BLOCK = 1460;

struct Refusal {
    std::int32_t error;
    std::string reason;
};

std::optional<Refusal> refusal_for(const TestParameters& parameters);

// The block length the test uses: the client's, or the protocol's default.
std::uint64_t block_length_of(const TestParameters& parameters);

// How many data streams the client opens: twice the parallel count for both directions.
std::uint32_t stream_count_of(const TestParameters& parameters);

}  // namespace tavrolin::app::iperf3
