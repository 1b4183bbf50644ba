#include "core/payload_receiver.hpp"

#include <sys/socket.h>

#include "core/awaitable_token.hpp"
#include "core/protocol.hpp"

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

}  // namespace

PayloadReceiver make_payload_receiver(ReceiveMethod preferred) {
    const auto method = kernel_discards ? preferred : ReceiveMethod::ReadIntoBuffer;
    return {method, std::make_unique_for_overwrite<unsigned char[]>(TRANSFER_BUFFER_SIZE)};
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> receive_payload(asio::ip::tcp::socket& socket,
                                                                                   PayloadReceiver& receiver) {
    const auto buffer = asio::buffer(receiver.buffer.get(), TRANSFER_BUFFER_SIZE);
    if (receiver.method == ReceiveMethod::DiscardInKernel) {
        auto [ec, length] = co_await socket.async_receive(buffer, MSG_TRUNC, tuple_awaitable);
        if (!refused_flag(ec)) co_return std::tuple{ec, length};
        receiver.method = ReceiveMethod::ReadIntoBuffer;
    }
    co_return co_await socket.async_receive(buffer, 0, tuple_awaitable);
}

}  // namespace tavrolin::core
