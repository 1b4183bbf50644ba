/*
 * Sends slices of one shared buffer, trying a direct non-blocking call first while the streak
 * allows it and awaiting the socket otherwise. A send may take fewer bytes than offered, so
 * callers go by the returned count. Each slice starts at the front of the buffer: its bytes are
 * all alike, so no position is kept.
 */
#include "core/payload_sender.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "core/awaitable_token.hpp"
#include "core/protocol.hpp"

namespace tavrolin::core {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_from(tcp::socket& socket,
                                                                              PayloadSender& sender,
                                                                              asio::const_buffer bytes) {
    if (sender.streak.may_try_now()) {
        boost::system::error_code ec;
        const auto written = socket.send(bytes, 0, ec);
        if (ec != asio::error::would_block) {
            sender.streak.took_step();
            co_return std::tuple{ec, written};
        }
    }
    // After 8 direct sends in a row the ninth comes here, and the count starts again from 0.
    sender.streak.went_through_runtime();
    co_return co_await socket.async_send(bytes, 0, tuple_awaitable);
}

}  // namespace

std::span<const unsigned char> transfer_payload() {
    static const std::vector<unsigned char> payload(PAYLOAD_OFFER_SIZE, DOWNLOAD_FILL_BYTE);
    return payload;
}

PayloadSender make_payload_sender(tcp::socket& socket) { return {prompt_streak_for(socket)}; }

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_payload_some(tcp::socket& socket,
                                                                                     PayloadSender& sender,
                                                                                     std::size_t at_most) {
    const auto payload = transfer_payload();
    // Asking for 2,000,000 bytes offers 1,048,576.
    co_return co_await send_from(socket, sender, asio::buffer(payload.data(), std::min(at_most, payload.size())));
}

}  // namespace tavrolin::core
