// Payload over a real loopback connection through each receiving method, the fallback forced
// too: the receiver counts exactly what was sent, direct and waited-for calls mixed, and what a
// reading receiver sees is the fill bytes.

#include <algorithm>
#include <cstdint>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/awaitable_token.hpp"
#include "core/payload_receiver.hpp"
#include "core/payload_sender.hpp"
#include "core/protocol.hpp"

namespace tavrolin::testing {
namespace {
namespace asio = boost::asio;
using asio::ip::tcp;
using core::ReceiveMethod;

struct Received {
    std::uint64_t bytes = 0;
    bool all_fill_bytes = true;
    boost::system::error_code end;
};

asio::awaitable<std::uint64_t> send_buffers(tcp::socket socket, int buffers) {
    auto sender = core::make_payload_sender(socket);
    std::uint64_t sent = 0;
    // Whole transfer buffers the way the server's download completes them, then one send as an
    // upload stream makes them.
    const std::uint64_t whole = std::uint64_t(buffers) * core::TRANSFER_BUFFER_SIZE;
    while (sent < whole) {
        auto [ec, written] = co_await core::send_payload_some(socket, sender, whole - sent);
        EXPECT_FALSE(ec) << ec.message();
        if (ec || written == 0) break;
        sent += written;
    }
    EXPECT_EQ(core::rest_of_transfer_buffer(sent), 0u);
    auto [ec, written] = co_await core::send_payload_some(socket, sender);
    EXPECT_FALSE(ec) << ec.message();
    sent += written;
    socket.shutdown(tcp::socket::shutdown_send);
    co_return sent;
}

asio::awaitable<Received> receive_to_end(tcp::socket socket, ReceiveMethod method) {
    auto receiver = core::make_payload_receiver(socket, method);
    Received received;
    for (;;) {
        auto [ec, length] = co_await core::receive_payload(socket, receiver);
        if (ec) {
            received.end = ec;
            co_return received;
        }
        received.bytes += length;
        if (receiver.method == ReceiveMethod::ReadIntoBuffer)
            received.all_fill_bytes &= std::all_of(receiver.buffer.get(), receiver.buffer.get() + length,
                                                   [](unsigned char byte) { return byte == core::DOWNLOAD_FILL_BYTE; });
    }
}

TEST(PayloadIo, EveryByteSentIsCountedOnceByEachReceivingMethod) {
    for (const auto method : {ReceiveMethod::DiscardInKernel, ReceiveMethod::ReadIntoBuffer}) {
        SCOPED_TRACE(::testing::Message() << "receive method " << int(method));
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        tcp::socket sending(io);
        sending.connect(acceptor.local_endpoint());
        tcp::socket receiving = acceptor.accept();

        // Sender and receiver share one thread: neither may block it, or the test hangs.
        auto sent = asio::co_spawn(io, send_buffers(std::move(sending), 40), asio::use_future);
        auto received = asio::co_spawn(io, receive_to_end(std::move(receiving), method), asio::use_future);
        io.run();

        const auto total = sent.get();
        const auto outcome = received.get();
        EXPECT_GE(total, 40 * core::TRANSFER_BUFFER_SIZE);
        EXPECT_EQ(outcome.bytes, total);
        EXPECT_EQ(outcome.end, asio::error::eof);
        EXPECT_TRUE(outcome.all_fill_bytes);
    }
}

}  // namespace
}  // namespace tavrolin::testing
