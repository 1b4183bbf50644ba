// One upload or download stream of a throughput phase. Uploads send from the process's one
// payload buffer, downloads receive through one buffer of their own (untouched while the kernel
// discards); shared state is touched only through one atomic addition per write or read.

#include <chrono>

#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "app/client/command_connection.hpp"
#include "app/client/streams.hpp"
#include "core/line_tokens.hpp"
#include "app/netif/tcp_info.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/payload_receiver.hpp"
#include "core/payload_sender.hpp"
#include "core/protocol.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// How often a sending stream adds TCP's retransmissions so far to the phase's live count: as often
// as the reporter shows it, so a fast link pays one getsockopt per tick, not one per write.
constexpr auto LIVE_TCP_INTERVAL = std::chrono::milliseconds(100);

// The growth of one stream's TCP counters since its last look, added to the phase's live count.
struct LiveTcpCount {
    std::optional<app::TcpInfoReading> last;
    Clock::time_point next_look = Clock::now() + LIVE_TCP_INTERVAL;

    void look(tcp::socket& socket, PhaseShared& shared) {
        auto now = read_tcp_info(socket.native_handle());
        if (!now || !last) return;
        const auto grown = [](std::uint64_t before, std::uint64_t after) { return after > before ? after - before : 0; };
        shared.retransmitted_segments.fetch_add(grown(last->retransmitted_segments, now->retransmitted_segments),
                                                std::memory_order_relaxed);
        if (now->data_segments_sent && last->data_segments_sent)
            shared.data_segments_sent.fetch_add(grown(*last->data_segments_sent, *now->data_segments_sent),
                                                std::memory_order_relaxed);
        last = *now;
    }
};

// Offers the whole buffer on every write until the deadline; the clock is read only between
// writes, so the last write may end after it.
asio::awaitable<boost::system::error_code> send_until(tcp::socket& socket, Clock::time_point deadline,
                                                      PhaseShared& shared, std::uint64_t& sent, LiveTcpCount& live) {
    auto sender = core::make_payload_sender(socket);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        if (now >= live.next_look) {
            live.look(socket, shared);
            live.next_look = now + LIVE_TCP_INTERVAL;
        }
        auto [ec, written] = co_await core::send_payload_some(socket, sender);
        if (ec) co_return ec;
        sent += written;
        shared.bytes.fetch_add(written, std::memory_order_relaxed);
    }
    co_return boost::system::error_code{};
}

std::optional<TcpInfoReading> tcp_reading(tcp::socket& socket) {
    auto reading = read_tcp_info(socket.native_handle());
    return reading ? std::optional(*reading) : std::nullopt;
}

// Counts payload until the server closes; the caller's time limit cancels it otherwise.
asio::awaitable<boost::system::error_code> receive_until_closed(tcp::socket& socket, PhaseShared& shared,
                                                                std::uint64_t& received) {
    auto receiver = core::make_payload_receiver(socket);
    for (;;) {
        auto [ec, length] = co_await core::receive_payload(socket, receiver);
        if (ec == asio::error::eof) co_return boost::system::error_code{};
        if (ec) co_return ec;
        received += length;
        shared.bytes.fetch_add(length, std::memory_order_relaxed);
    }
}

// The server's own count from its RESULT line, when it sent a usable one.
asio::awaitable<std::optional<std::uint64_t>> read_server_count(tcp::socket& socket, const ClientLimits& limits) {
    std::string buffer;
    auto line = co_await core::within(core::read_line_text(socket, buffer, limits.max_line_bytes), limits.result);
    if (!line || !*line || (*line)->empty()) co_return std::nullopt;
    const auto result = parse_upload_result(**line);
    if (!result || result->bytes == 0) co_return std::nullopt;
    co_return result->bytes;
}

}  // namespace

asio::awaitable<boost::system::error_code> send_payload_until(tcp::socket& socket, Clock::time_point deadline,
                                                             PhaseShared& shared, std::uint64_t& sent) {
    LiveTcpCount live{tcp_reading(socket)};
    co_return co_await send_until(socket, deadline, shared, sent, live);
}

std::optional<UploadResultLine> parse_upload_result(std::string_view line) {
    const auto words = core::split_white_space(line);
    if (words.size() < 3 || words[0] != "RESULT") return std::nullopt;
    const auto bytes = core::parse_unsigned_u64(words[1]);
    const auto millis = core::parse_unsigned_u64(words[2]);
    if (!bytes || !millis) return std::nullopt;
    return UploadResultLine{*bytes, *millis};
}

asio::awaitable<Result<std::uint64_t>> upload_stream(std::string ip, std::uint16_t port, std::uint64_t duration_secs,
                                                     std::shared_ptr<PhaseShared> shared, ClientLimits limits) {
    auto connection = co_await connect_and_send_cmd(std::move(ip), port, core::upload_request(duration_secs), "Upload",
                                                    limits);
    if (!connection) co_return fail(connection.error());
    tcp::socket& socket = *connection;
    if (shared->start_gate) co_await shared->start_gate->wait(limits.handshake);

    const auto duration = clock_seconds(duration_secs);
    std::uint64_t sent = 0;
    // TCP's figures of this stream count from here, where its payload begins.
    LiveTcpCount live{tcp_reading(socket)};
    const auto start = live.last;
    // A peer that stops reading would hold the last write for ever; past the test's end plus the
    // result limit the stream stops sending and keeps what the network took.
    auto sending = co_await core::within(send_until(socket, Clock::now() + duration, *shared, sent, live),
                                         duration + limits.result);
    if (sending && *sending) co_return fail(fmt::format("Upload write failed: {}", sending->message()));

    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    const auto server_count = co_await read_server_count(socket, limits);
    // Read once the server has counted everything: every segment is acknowledged by now.
    if (const auto end = tcp_reading(socket); start && end) {
        std::lock_guard lock(shared->ended_mutex);
        shared->sender_readings.push_back({*start, *end});
    }
    co_return server_count.value_or(sent);
}

asio::awaitable<Result<std::uint64_t>> download_stream(std::string ip, std::uint16_t port, std::uint64_t duration_secs,
                                                       std::shared_ptr<PhaseShared> shared, ClientLimits limits) {
    auto connection = co_await connect_and_send_cmd(std::move(ip), port, core::download_request(duration_secs),
                                                    "Download", limits);
    // Answered or failed, the uploads of a both-directions phase need not wait for this stream.
    if (shared->start_gate) shared->start_gate->arrive();
    if (!connection) co_return fail(connection.error());
    // The peer finds this stream's sending figures by the port it came from.
    boost::system::error_code ec;
    if (const auto local = connection->local_endpoint(ec); !ec) {
        std::lock_guard lock(shared->ended_mutex);
        shared->local_ports.push_back(local.port());
    }

    std::uint64_t received = 0;
    auto receiving = co_await core::within(receive_until_closed(*connection, *shared, received),
                                           clock_seconds(duration_secs));
    if (receiving && *receiving) co_return fail(fmt::format("Download read error: {}", receiving->message()));
    co_return received;
}

}  // namespace tavrolin::app
