/*
 * Takes payload bytes off a socket and returns only their count. Each receive first tries a direct
 * non-blocking call while the streak allows it, then falls back to an awaited one with the same
 * buffer and flags. The receiver object carries the method and the streak from call to call.
 */
#include "core/payload_receiver.hpp"

#include <sys/socket.h>

#include "core/awaitable_token.hpp"

namespace tavrolin::core {
namespace asio = boost::asio;

namespace {

#if defined(__linux__)
// On TCP sockets Linux reads MSG_TRUNC as "drop this many queued bytes"; other systems give it
// datagram meanings only.
constexpr bool kernel_discards = true;
#else
constexpr bool kernel_discards = false;
#endif

bool refused_flag(const boost::system::error_code& ec) {
    return ec == asio::error::invalid_argument || ec == asio::error::operation_not_supported;
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> receive_once(asio::ip::tcp::socket& socket,
                                                                                PayloadReceiver& receiver) {
    const bool discard = receiver.method == ReceiveMethod::DiscardInKernel;
    const auto buffer = asio::buffer(receiver.buffer.get(), discard ? PAYLOAD_DISCARD_SIZE : TRANSFER_BUFFER_SIZE);
    const int flags = discard ? MSG_TRUNC : 0;
    if (receiver.streak.may_try_now()) {
        boost::system::error_code ec;
        const auto length = socket.receive(buffer, flags, ec);
        // Errors and end of stream are returned as they are; only would_block leads on to the
        // awaited receive.
        if (ec != asio::error::would_block) {
            receiver.streak.took_step();
            co_return std::tuple{ec, length};
        }
    }
    receiver.streak.went_through_runtime();
    co_return co_await socket.async_receive(buffer, flags, tuple_awaitable);
}

}  // namespace

PayloadReceiver make_payload_receiver(asio::ip::tcp::socket& socket, ReceiveMethod preferred) {
    const auto method = kernel_discards ? preferred : ReceiveMethod::ReadIntoBuffer;
    // Left uninitialised, because zeroing it would touch every page.
    return {method, std::make_unique_for_overwrite<unsigned char[]>(PAYLOAD_DISCARD_SIZE), prompt_streak_for(socket)};
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> receive_payload(asio::ip::tcp::socket& socket,
                                                                                   PayloadReceiver& receiver) {
    auto [ec, length] = co_await receive_once(socket, receiver);
    if (receiver.method != ReceiveMethod::DiscardInKernel || !refused_flag(ec)) co_return std::tuple{ec, length};
    // The refused call took no bytes, so repeating it loses no count, and the change of method
    // lasts for later calls: a receiver meets the refusal once at most.
    receiver.method = ReceiveMethod::ReadIntoBuffer;
    co_return co_await receive_once(socket, receiver);
}

}  // namespace tavrolin::core
