#pragma once
// Bounds on how long the client waits for a peer. A legitimate server answers every one of these
// at once; the bounds only keep a peer that stopped answering from holding a test for ever.

#include <chrono>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tavrolin::app {

struct ClientLimits {
    // The whole HELLO exchange of a probe, from connecting to the reply line.
    std::chrono::steady_clock::duration probe = std::chrono::milliseconds(1500);
    // Connecting, sending the command and reading READY, together.
    std::chrono::steady_clock::duration handshake = std::chrono::seconds(10);
    // The RESULT line after an upload's half-close; also how long an upload write may stall past
    // the end of the test before the stream stops sending.
    std::chrono::steady_clock::duration result = std::chrono::seconds(10);
    // The answer to one ping.
    std::chrono::steady_clock::duration ping = std::chrono::seconds(2);
    // A LINK or SENDER exchange, from connecting to the reply; a peer that takes longer is taken
    // for an older copy that does not know them.
    std::chrono::steady_clock::duration peer_context = std::chrono::seconds(2);
    // Longest line accepted from a peer.
    std::size_t max_line_bytes = 8192;
};

// A test duration as a clock interval. Durations beyond a day are taken as a day, so deadlines
// computed from a peer-chosen or user-typed number never overflow the clock.
inline std::chrono::seconds clock_seconds(std::uint64_t secs) {
    constexpr std::uint64_t one_day = 86400;
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(secs, one_day)));
}

}  // namespace tavrolin::app
