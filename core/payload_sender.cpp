#include "core/payload_sender.hpp"

#include <sys/socket.h>

#include <vector>

#include <boost/asio/buffer.hpp>

#include "core/awaitable_token.hpp"
#include "core/protocol.hpp"

#if defined(__linux__)
#include <linux/errqueue.h>
#endif

namespace tavrolin::core {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

#if defined(__linux__) && defined(SO_ZEROCOPY) && defined(MSG_ZEROCOPY)
constexpr int zero_copy_flag = MSG_ZEROCOPY;

bool enable_zero_copy(tcp::socket& socket) {
    const int on = 1;
    return ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_ZEROCOPY, &on, sizeof on) == 0;
}

// Reads the kernel's completion reports off the socket's error queue. The buffer never changes,
// so nothing waits for them; they are collected only so that their memory, charged to the socket,
// does not run out and make sends fail.
void collect_completions(tcp::socket& socket) {
    for (;;) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(sock_extended_err))];
        msghdr message{};
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(socket.native_handle(), &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
    }
}
#else
constexpr int zero_copy_flag = 0;
bool enable_zero_copy(tcp::socket&) { return false; }
void collect_completions(tcp::socket&) {}
#endif

// Completion reports of consecutive sends merge into one, so collecting them now and then keeps
// the queue short at a fraction of a system call per send.
constexpr std::uint32_t collect_every = 8;

bool refused_zero_copy(const boost::system::error_code& ec) {
    return ec == asio::error::invalid_argument || ec == asio::error::operation_not_supported ||
           ec == asio::error::no_protocol_option;
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_from(tcp::socket& socket,
                                                                              PayloadSender& sender,
                                                                              asio::const_buffer bytes) {
    if (sender.method == SendMethod::ZeroCopy) {
        auto [ec, written] = co_await socket.async_send(bytes, zero_copy_flag, tuple_awaitable);
        if (!ec && ++sender.uncollected < collect_every) co_return std::tuple{ec, written};
        collect_completions(socket);
        sender.uncollected = 0;
        if (!ec) co_return std::tuple{ec, written};
        if (refused_zero_copy(ec)) sender.method = SendMethod::CopyIntoKernel;
        // Too many reports outstanding (no_buffer_space): this one send copies instead.
        else if (ec != asio::error::no_buffer_space) co_return std::tuple{ec, written};
    }
    co_return co_await socket.async_send(bytes, 0, tuple_awaitable);
}

}  // namespace

std::span<const unsigned char> transfer_payload() {
    static const std::vector<unsigned char> payload(TRANSFER_BUFFER_SIZE, DOWNLOAD_FILL_BYTE);
    return payload;
}

PayloadSender make_payload_sender(tcp::socket& socket, SendMethod preferred) {
    if (preferred == SendMethod::ZeroCopy && enable_zero_copy(socket)) return {SendMethod::ZeroCopy};
    return {SendMethod::CopyIntoKernel};
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_payload_some(tcp::socket& socket,
                                                                                     PayloadSender& sender) {
    const auto payload = transfer_payload();
    co_return co_await send_from(socket, sender, asio::buffer(payload.data(), payload.size()));
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> send_payload_all(tcp::socket& socket,
                                                                                    PayloadSender& sender) {
    const auto payload = transfer_payload();
    std::size_t total = 0;
    while (total < payload.size()) {
        auto [ec, written] = co_await send_from(socket, sender, asio::buffer(payload.data() + total, payload.size() - total));
        total += written;
        if (ec) co_return std::tuple{ec, total};
        if (written == 0) co_return std::tuple{boost::system::error_code(asio::error::eof), total};
    }
    co_return std::tuple{boost::system::error_code{}, total};
}

}  // namespace tavrolin::core
