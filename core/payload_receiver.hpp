#pragma once
// The receiving end of a payload stream, which only counts bytes. Linux can drop queued TCP data
// without copying it out (recv with MSG_TRUNC); elsewhere, or where the kernel refuses the flag,
// the bytes are read into a buffer as usual. Only totals are ever reported, so how much one call
// takes changes no count.
//
// A discarding receive takes up to eight transfer buffers at once. The receiver's ACKs release the
// sender's queued segments, and on loopback the kernel sends them in the receiver's own context:
// small discards let each stream's window fill between calls, and with 16 streams the receiver
// then did nearly all of the kernel's work, at half the throughput. Reads into a buffer stay at
// one transfer buffer.

#include <cstddef>
#include <memory>
#include <tuple>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "core/prompt_streak.hpp"
#include "core/protocol.hpp"

namespace tavrolin::core {

inline constexpr std::size_t PAYLOAD_DISCARD_SIZE = 8 * TRANSFER_BUFFER_SIZE;

enum class ReceiveMethod { DiscardInKernel, ReadIntoBuffer };

struct PayloadReceiver {
    ReceiveMethod method;
    // Written only by reads into the buffer; a discarding receive never touches it, so its pages
    // stay unmapped until a fallback needs them. It holds a whole discard, so no length the kernel
    // is given runs past it.
    std::unique_ptr<unsigned char[]> buffer;
    PromptStreak streak;
};

// DiscardInKernel falls back to ReadIntoBuffer on systems without it. The socket is switched to
// non-blocking mode for the receiver's direct calls; the runtime's own operations do not mind.
PayloadReceiver make_payload_receiver(boost::asio::ip::tcp::socket& socket,
                                      ReceiveMethod preferred = ReceiveMethod::DiscardInKernel);

// One receive of at most one discard or one transfer buffer: the byte count, or the error (eof at the end).
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> receive_payload(
    boost::asio::ip::tcp::socket& socket, PayloadReceiver& receiver);

}  // namespace tavrolin::core
