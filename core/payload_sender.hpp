#pragma once
// The sending end of a payload stream. Every payload byte is the same, so all streams of the
// process send from one immutable buffer that lives as long as the program. A send offers up to
// eight transfer buffers at once: measured on loopback, a 1 MiB offer to a non-blocking send costs
// the sender about half the CPU per byte of a 128 KiB one. The kernel takes only what fits in the
// socket's buffer, so how far a send can run past a deadline does not change. Zero-copy sending (MSG_ZEROCOPY) was tried and left out: every peer this could be
// measured against is on this machine, where the kernel copies the pinned pages anyway, and with
// 16 streams a pinned send could wait for buffer space that never came.

#include <cstddef>
#include <span>
#include <tuple>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "core/prompt_streak.hpp"
#include "core/protocol.hpp"

namespace tavrolin::core {

struct PayloadSender {
    PromptStreak streak;
};

inline constexpr std::size_t PAYLOAD_OFFER_SIZE = 8 * TRANSFER_BUFFER_SIZE;

// The one buffer of fill bytes every payload send offers from.
std::span<const unsigned char> transfer_payload();

// The socket is switched to non-blocking mode for the sender's direct calls.
PayloadSender make_payload_sender(boost::asio::ip::tcp::socket& socket);

// One send offering `at_most` payload bytes (capped at PAYLOAD_OFFER_SIZE): the bytes the kernel
// took, or the error.
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_payload_some(
    boost::asio::ip::tcp::socket& socket, PayloadSender& sender, std::size_t at_most = PAYLOAD_OFFER_SIZE);

// How many bytes complete the transfer buffer under way after `sent` bytes: 0 on a boundary.
constexpr std::size_t rest_of_transfer_buffer(std::uint64_t sent) {
    return (TRANSFER_BUFFER_SIZE - sent % TRANSFER_BUFFER_SIZE) % TRANSFER_BUFFER_SIZE;
}

}  // namespace tavrolin::core
