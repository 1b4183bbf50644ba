#pragma once
// The sending end of a payload stream. Every payload byte is the same, so all streams of the
// process send from one immutable buffer that lives as long as the program: that is what lets
// zero-copy sends (MSG_ZEROCOPY) hand its pages to the kernel, which must see them unchanged until
// it reports the send complete. Where the kernel refuses zero-copy, the plain copying send is used.

#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace tavrolin::core {

enum class SendMethod { ZeroCopy, CopyIntoKernel };

struct PayloadSender {
    SendMethod method;
    // Zero-copy sends since the kernel's completion reports were last collected.
    std::uint32_t uncollected = 0;
};

// The one transfer buffer of fill bytes every payload send offers.
std::span<const unsigned char> transfer_payload();

// ZeroCopy is asked of the socket here and falls back to CopyIntoKernel when it is refused.
PayloadSender make_payload_sender(boost::asio::ip::tcp::socket& socket,
                                  SendMethod preferred = SendMethod::ZeroCopy);

// One send offering the whole transfer buffer: the bytes the kernel took, or the error.
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_payload_some(
    boost::asio::ip::tcp::socket& socket, PayloadSender& sender);

// The whole transfer buffer, sent to the last byte; a send that takes nothing is an error.
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_payload_all(
    boost::asio::ip::tcp::socket& socket, PayloadSender& sender);

}  // namespace tavrolin::core
