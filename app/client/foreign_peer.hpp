#pragma once
// Telling, before a test starts, that the far end speaks some other protocol. A Tavrolin peer
// answers HELLO with a line at once; a server that waits silently for more, or answers in bytes
// that are no text line, is something else, and an iperf3 server among those gives itself away
// by its state byte once it has been sent as many bytes as its cookie has.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/iperf3/wire.hpp"

namespace tavrolin::app {

struct ForeignPeerLimits {
    // Connecting and the HELLO answer, each; a peer that cannot be reached in time is left to the
    // test's own steps and their errors.
    std::chrono::steady_clock::duration hello = std::chrono::milliseconds(1500);
    // The state byte of a peer that may be an iperf3 server.
    std::chrono::steady_clock::duration state_byte = std::chrono::milliseconds(1000);
};

// "HOST:PORT is not a Tavrolin peer", with "; it looks like an iperf3 server: try
// iperf3://HOST:PORT" when it answered as one or listens on iperf3's port.
std::string foreign_peer_text(std::string_view host, std::uint16_t port, bool looks_like_iperf3);

// Whether `byte` is one an iperf3 server sends first: the parameter exchange, or its refusal.
bool is_iperf3_first_state(unsigned char byte);

// The error for a peer that does not speak Tavrolin's protocol, or nothing: a Tavrolin peer, and
// one that refuses, closes or cannot be reached, which the test's own steps then report.
boost::asio::awaitable<std::optional<std::string>> check_foreign_peer(std::string ip, std::uint16_t port,
                                                                      ForeignPeerLimits limits = {});

}  // namespace tavrolin::app
