/*
 * Opens, runs and closes the data streams of an iperf3 test. A stream is first connected, by
 * cookie over TCP or by a request and reply over UDP, and its socket is then placed in a
 * StreamSlot. The send and receive loops work on that slot until a shared deadline, adding to the
 * live byte count in PhaseShared and leaving totals in the slot. Senders stop by themselves, but a
 * receiver goes on draining until its connection is closed, by the server or through close_stream.
 */
#include "app/iperf3/client_streams.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "app/client/peer_socket.hpp"
#include "app/netif/tcp_info.hpp"
#include "core/awaitable_token.hpp"
#include "core/payload_receiver.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app::iperf3 {
namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

// The peer and cookie are copies, so the coroutine owns what it needs while it runs on the
// stream's lane. The socket takes that lane's executor, and the cookie must be the first thing
// written, before any payload.
asio::awaitable<Result<tcp::socket>> open_tcp_stream(ServerAddress peer, Cookie cookie, Limit limit) {
    tcp::socket socket(co_await asio::this_coro::executor);
    auto connected = co_await core::within(connect_to_peer(socket, peer.ip, peer.port), limit);
    if (!connected) co_return fail(fmt::format("iperf3 data connection to {} timed out", peer.where()));
    if (*connected) co_return fail(fmt::format("iperf3 data connection failed: {}", connected->message()));
    if (auto sent = co_await write_bytes(socket, cookie, limit); !sent) co_return fail(sent.error());
    co_return std::move(socket);
}

asio::awaitable<Result<udp::socket>> open_udp_stream(ServerAddress peer, Limit limit) {
    boost::system::error_code ec;
    // Only a numeric address is accepted; a host name fails here because nothing is resolved.
    const auto address = asio::ip::make_address(peer.ip, ec);
    if (ec) co_return fail(fmt::format("UDP needs an address, not '{}'", peer.ip));
    udp::socket socket(co_await asio::this_coro::executor);
    // Connecting a UDP socket sends nothing. It fixes the far end, so later sends need no address
    // and only datagrams from that peer are received.
    socket.connect(udp::endpoint(address, peer.port), ec);
    if (ec) co_return fail(fmt::format("iperf3 UDP stream failed: {}", ec.message()));
    const auto request = udp_connect_request();
    auto [send_ec, n] = co_await socket.async_send(asio::buffer(request), tuple_awaitable);
    if (send_ec) co_return fail(fmt::format("iperf3 UDP stream failed: {}", send_ec.message()));
    std::array<std::uint8_t, 64> reply{};
    // The request is sent once and UDP may lose it or the reply, so without this limit the wait
    // could last forever.
    auto answer = co_await core::within(socket.async_receive(asio::buffer(reply), tuple_awaitable), limit);
    if (!answer) co_return fail(fmt::format("The iperf3 server at {} did not answer the UDP stream", peer.where()));
    const auto [receive_ec, length] = *answer;
    if (receive_ec) co_return fail(fmt::format("iperf3 UDP stream failed: {}", receive_ec.message()));
    if (!is_udp_connect_reply(std::span<const std::uint8_t>(reply.data(), length)))
        co_return fail(fmt::format("The iperf3 server at {} answered the UDP stream with something else", peer.where()));
    co_return std::move(socket);
}


std::optional<TcpInfoReading> tcp_reading(tcp::socket& socket) {
    auto reading = read_tcp_info(socket.native_handle());
    return reading ? std::optional(*reading) : std::nullopt;
}

asio::awaitable<Result<std::uint64_t>> send_tcp(StreamSlot& slot, Clock::time_point deadline,
                                                std::shared_ptr<PhaseShared> shared) {
    auto& socket = *slot.tcp_socket;
    const auto start = tcp_reading(socket);
    std::uint64_t sent = 0;
    const auto ec = co_await send_payload_until(socket, deadline, *shared, sent);
    // The count is stored before the error is looked at, so what a stream sent before failing
    // still enters the totals. The readings are kept only when both ends could be taken, since one
    // alone gives no difference.
    slot.bytes.store(sent, std::memory_order_relaxed);
    if (const auto end = tcp_reading(socket); start && end) slot.readings = StreamTcpReadings{*start, *end};
    if (ec) co_return fail(fmt::format("Upload write failed: {}", ec.message()));
    co_return sent;
}

// Paces datagrams to the rate: each one goes out when its share of the rate is due, late ones
// at once, so a slow tick never lowers the rate.
asio::awaitable<Result<std::uint64_t>> send_udp(StreamSlot& slot, Clock::time_point deadline, std::uint64_t rate_bps,
                                                bool counters_64bit, std::shared_ptr<PhaseShared> shared) {
    auto& socket = *slot.udp_socket;
    std::vector<std::uint8_t> datagram(UDP_BLOCK_SIZE, 0);
    const auto start = Clock::now();
    // The time one datagram takes at the rate: 1000 bytes at 8,000,000 bits per second would be 1
    // ms. The rate is a divisor and must be above zero.
    const auto gap = std::chrono::duration<double>(static_cast<double>(UDP_BLOCK_SIZE * 8) / static_cast<double>(rate_bps));
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::uint64_t sequence = 0;
    std::uint64_t sent = 0;
    for (;;) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(gap * static_cast<double>(sequence));
        // The end is judged by the due time, not the clock, so datagrams that fell behind are
        // still sent. With a gap of 1 ms and 10 s to go, numbers 1 to 10000 are used.
        if (due >= deadline) break;
        if (due > Clock::now()) {
            timer.expires_at(due);
            co_await timer.async_wait(tuple_awaitable);
        }
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        // The header carries wall-clock time split into seconds and microseconds, so 1,500,000
        // becomes 1 and 500,000. Pacing stays on the steady clock, which adjustments of the system
        // time do not move.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wall).count();
        write_datagram_header(datagram,
                              DatagramHeader{static_cast<std::uint32_t>(micros / 1'000'000),
                                             static_cast<std::uint32_t>(micros % 1'000'000), ++sequence},
                              counters_64bit);
        // The sequence number was already taken when the header was written, so a failed send
        // leaves a gap in the numbers and does not repeat one.
        auto [ec, n] = co_await socket.async_send(asio::buffer(datagram), tuple_awaitable);
        // A full socket buffer or an ICMP error from the far end loses this datagram, not the test.
        if (ec) continue;
        sent += n;
        shared->bytes.fetch_add(n, std::memory_order_relaxed);
    }
    slot.bytes.store(sent, std::memory_order_relaxed);
    slot.packets.store(sequence, std::memory_order_relaxed);
    co_return sent;
}

// Counts what arrives until the deadline and drains the rest until the connection is closed, by
// the server or by this end once the results are in: a server that cannot send stalls.
asio::awaitable<Result<std::uint64_t>> receive_tcp(StreamSlot& slot, Clock::time_point deadline,
                                                   std::shared_ptr<PhaseShared> shared) {
    auto& socket = *slot.tcp_socket;
    auto receiver = core::make_payload_receiver(socket);
    std::uint64_t counted = 0;
    for (;;) {
        auto [ec, length] = co_await core::receive_payload(socket, receiver);
        // These three are the normal ends: the server closed, or close_stream closed the socket
        // during a read or just before the next one. They are no failure even before the deadline.
        if (ec == asio::error::eof || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) break;
        const bool measuring = Clock::now() < deadline;
        if (ec) {
            if (measuring) co_return fail(fmt::format("Download read error: {}", ec.message()));
            break;
        }
        // After the deadline the bytes are thrown away but still read, so the server's sends do
        // not block while it should be handling the results.
        if (!measuring) continue;
        counted += length;
        // Stored after every read and not once at the end, because own_results takes the figure
        // while this loop is still draining.
        slot.bytes.store(counted, std::memory_order_relaxed);
        shared->bytes.fetch_add(length, std::memory_order_relaxed);
    }
    co_return counted;
}


// Has to run on the slot's lane. The socket objects stay in the slot after closing, so a receive
// loop that is still finishing keeps a valid reference.
asio::awaitable<bool> close_stream(StreamSlot& slot) {
    boost::system::error_code ignored;
    if (slot.tcp_socket) slot.tcp_socket->close(ignored);
    if (slot.udp_socket) slot.udp_socket->close(ignored);
    co_return true;
}

// Takes the first receiving TCP stream that reports a positive size and skips those whose option
// cannot be read. An upload has no such stream and gives nothing.
std::optional<std::uint32_t> receive_mss(const Slots& slots) {
    for (const auto& slot : slots) {
        if (slot->sending || !slot->tcp_socket) continue;
        asio::detail::socket_option::integer<IPPROTO_TCP, TCP_MAXSEG> mss;
        boost::system::error_code ec;
        slot->tcp_socket->get_option(mss, ec);
        if (!ec && mss.value() > 0) return static_cast<std::uint32_t>(mss.value());
    }
    return std::nullopt;
}

}  // namespace tavrolin::app::iperf3
