#pragma once
// The sending end of a payload stream. Every payload byte is the same, so all streams of the
// process send from one immutable buffer that lives as long as the program, and each send offers
// all of it. Zero-copy sending (MSG_ZEROCOPY) was tried and left out: every peer this could be
// measured against is on this machine, where the kernel copies the pinned pages anyway, and with
// 16 streams a pinned send could wait for buffer space that never came.

#include <cstddef>
#include <span>
#include <tuple>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "core/prompt_streak.hpp"

namespace tavrolin::core {

struct PayloadSender {
    PromptStreak streak;
};

// The one transfer buffer of fill bytes every payload send offers.
std::span<const unsigned char> transfer_payload();

// The socket is switched to non-blocking mode for the sender's direct calls.
PayloadSender make_payload_sender(boost::asio::ip::tcp::socket& socket);

// One send offering the whole transfer buffer: the bytes the kernel took, or the error.
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_payload_some(
    boost::asio::ip::tcp::socket& socket, PayloadSender& sender);

// The whole transfer buffer, sent to the last byte; a send that takes nothing is an error.
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_payload_all(
    boost::asio::ip::tcp::socket& socket, PayloadSender& sender);

}  // namespace tavrolin::core
