/*
 * Moves the payload of one test on the server's side: a coroutine per stream sends or receives
 * until the session is stopping, and tells the session what it moved. start_streams counts the
 * coroutines in, their completion handlers count them out, and the last one wakes whoever waits on
 * `workers_done`. stop_streams marks the session as ending before it cancels reads and pauses, so
 * a loop that wakes up finds the reason to leave. Nothing is locked, so this relies on all of it
 * running on one executor. The kernel's TCP figures need open sockets and have to be read before
 * close_streams.
 */
#include "app/iperf3/data_streams.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/iperf3/parameter_check.hpp"
#include "app/netif/tcp_info.hpp"
#include "core/awaitable_token.hpp"
#include "core/payload_receiver.hpp"
#include "core/payload_sender.hpp"

namespace tavrolin::app::iperf3 {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// How long a sender waits before it tries again: its pacing step, and the wait for room in a
// full UDP socket buffer.
constexpr auto DEFAULT_PACING = std::chrono::microseconds(1000);
// A UDP sender that never finds its buffer full still lets the test's other work run this often.
constexpr int SENDS_BEFORE_YIELD = 64;

// Zero means the client named no timer. Other values are held between 100 microseconds and 100 ms,
// so 10 becomes 100 and 5,000,000 becomes 100,000: the sender neither spins nor sleeps through
// much of the test.
Clock::duration pacing_step(const TestParameters& parameters) {
    if (parameters.pacing_timer_us == 0) return DEFAULT_PACING;
    return std::chrono::microseconds(std::clamp<std::uint64_t>(parameters.pacing_timer_us, 100, 100000));
}

// The wait's result is dropped because reaching the time and being cancelled by stop_streams are
// handled alike: the calling loop checks again whether the session is stopping.
asio::awaitable<void> pause_until(DataStream& stream, Clock::time_point until) {
    stream.pause->expires_at(until);
    (void)co_await stream.pause->async_wait(tuple_awaitable);
}

// Bytes a rate-limited stream may send now: what the rate allowed since the start, less what went.
std::uint64_t rate_allowance(const TestSession& session, const DataStream& stream, Clock::time_point now) {
    // Bandwidth is in bits per second. At 8,000,000 after half a second 500,000 bytes are allowed;
    // if 450,000 went, 50,000 may go now.
    const double secs = std::chrono::duration<double>(now - session.started).count();
    const double allowed = static_cast<double>(session.parameters.bandwidth) / 8 * secs;
    // Omitted bytes count as well, since the elapsed time includes the omitted seconds.
    const auto sent = stream.bytes + stream.omitted_bytes;
    // Compared before subtracting, because a negative difference cannot be converted to an
    // unsigned number.
    return allowed > static_cast<double>(sent) ? static_cast<std::uint64_t>(allowed - static_cast<double>(sent)) : 0;
}

asio::awaitable<void> receive_tcp(TestSession& session, DataStream& stream) {
    auto& socket = *stream.tcp;
    auto receiver = core::make_payload_receiver(socket);
    while (!session.stopping()) {
        auto [ec, length] = co_await core::receive_payload(socket, receiver);
        // A closed connection, an error or a cancelled read ends only this stream's coroutine; how
        // the test ends is decided on the control connection.
        if (ec || length == 0) break;
        session.moved(stream, length, Clock::now());
    }
}

asio::awaitable<void> send_tcp(TestSession& session, DataStream& stream) {
    auto& socket = *stream.tcp;
    auto sender = core::make_payload_sender(socket);
    const auto step = pacing_step(session.parameters);
    while (!session.stopping()) {
        // Starts from the full size and is then cut to the smaller of the remaining budget and the
        // rate's allowance.
        std::size_t offer = core::PAYLOAD_OFFER_SIZE;
        // The budget belongs to the session rather than to this stream, so it is asked for again
        // before each send.
        if (const auto budget = session.send_budget_left()) {
            if (*budget == 0) break;  // -n or -k reached: the client ends the test
            offer = static_cast<std::size_t>(std::min<std::uint64_t>(offer, *budget));
        }
        if (session.parameters.bandwidth) {
            const auto now = Clock::now();
            const auto allowance = rate_allowance(session, stream, now);
            if (allowance == 0) {
                co_await pause_until(stream, now + step);
                continue;
            }
            offer = static_cast<std::size_t>(std::min<std::uint64_t>(offer, allowance));
        }
        auto [ec, written] = co_await core::send_payload_some(socket, sender, offer);
        if (ec || written == 0) break;
        // The kernel may take less than was offered; only what it took is counted.
        session.moved(stream, written, Clock::now());
    }
}

// One datagram: the header written into the test's buffer right before the kernel copies it.
bool send_datagram(TestSession& session, DataStream& stream, std::size_t length, boost::system::error_code& ec) {
    // Wall time, split into seconds and microseconds for the header: 1,700,000,000.25 s is sent as
    // 1700000000 and 250000.
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const auto usecs = std::chrono::duration_cast<std::chrono::microseconds>(wall).count();
    const DatagramHeader header{static_cast<std::uint32_t>(usecs / 1000000), static_cast<std::uint32_t>(usecs % 1000000),
                                stream.datagrams_sent + 1};
    // The streams share this buffer. There is no suspension between writing the header and sending
    // it, so another stream cannot overwrite it in between.
    write_datagram_header(session.datagram, header, session.parameters.udp_counters_64bit);
    stream.udp->send_to(asio::buffer(session.datagram.data(), length), stream.peer, 0, ec);
    if (ec) return false;
    // Raised only after a successful send, so a datagram the kernel refused gives its sequence
    // number to the next try and the receiver sees no gap.
    ++stream.datagrams_sent;
    return true;
}

asio::awaitable<void> send_udp(TestSession& session, DataStream& stream) {
    const std::size_t length = block_length_of(session.parameters);
    const auto step = pacing_step(session.parameters);
    // Zero means no rate limit, and the interval is then not used. At 10 Mbit/s a block of 1460
    // bytes gives an interval of 1.168 ms.
    const auto& bandwidth = session.parameters.bandwidth;
    // With a rate, datagram n is due at start + n intervals; the pacing step gathers those due
    // within it into one wake-up.
    const auto interval = bandwidth ? std::chrono::duration<double>(static_cast<double>(length) * 8 / bandwidth)
                                    : std::chrono::duration<double>(0);
    int sends_in_a_row = 0;
    while (!session.stopping()) {
        if (const auto budget = session.send_budget_left(); budget && *budget == 0) break;
        const auto now = Clock::now();
        if (bandwidth) {
            // Worked out from the start and the count, not from the last send, so a late wake-up
            // is caught up instead of delaying everything after it.
            const auto due = session.started + std::chrono::duration_cast<Clock::duration>(interval * stream.datagrams_sent);
            if (due > now) {
                // Sleeps at least one pacing step. With datagrams due every 100 microseconds and a
                // step of 1 ms, one wake-up sends about ten of them.
                co_await pause_until(stream, std::max(due, now + step));
                sends_in_a_row = 0;
                continue;
            }
        }
        boost::system::error_code ec;
        if (!send_datagram(session, stream, length, ec)) {
            // A full buffer (or a refusal the kernel reports late): try again after a step.
            co_await pause_until(stream, now + step);
            sends_in_a_row = 0;
            continue;
        }
        session.moved(stream, length, now);
        if (++sends_in_a_row >= SENDS_BEFORE_YIELD) {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            sends_in_a_row = 0;
        }
    }
}

// Holds the session by shared pointer, because `stream` is a reference into it and has to stay
// valid until the coroutine ends.
asio::awaitable<void> run_stream(std::shared_ptr<TestSession> session, DataStream& stream) {
    // The timer exists only from here on, which is why stop_streams checks for it before
    // cancelling.
    stream.pause.emplace(co_await asio::this_coro::executor);
    const bool udp = session->parameters.protocol == Protocol::Udp;
    if (udp)
        co_await send_udp(*session, stream);
    else if (stream.sends)
        co_await send_tcp(*session, stream);
    else
        co_await receive_tcp(*session, stream);
}

}  // namespace

void apply_stream_options(TestSession& session, tcp::socket& socket) {
    const auto& parameters = session.parameters;
    boost::system::error_code ignored;
    if (parameters.window) {
        // Where the kernel caps the size, the stream runs with what it allows.
        socket.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(parameters.window)), ignored);
        socket.set_option(asio::socket_base::send_buffer_size(static_cast<int>(parameters.window)), ignored);
    }
    if (parameters.no_delay) socket.set_option(tcp::no_delay(true), ignored);
    // The first refusal is kept: once one is recorded, later streams no longer try the option, so
    // its code and errno are not overwritten.
    if (!parameters.congestion.empty() && !session.stream_setup_error) {
        const auto& name = parameters.congestion;
        if (::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_CONGESTION, name.data(),
                         static_cast<socklen_t>(name.size())) != 0)
            session.stream_setup_error = {ERROR_SET_CONGESTION, errno};
    }
}

void start_streams(const std::shared_ptr<TestSession>& session) {
    const bool udp = session->parameters.protocol == Protocol::Udp;
    if (udp) session->datagram.assign(block_length_of(session->parameters), 0);
    // Never expires in practice, so a waiter is woken by the last worker's cancel. Whoever waits
    // has to check first that `workers` is above zero, since a cancel that came earlier wakes
    // nobody.
    session->workers_done.expires_at(Clock::time_point::max());
    for (auto& stream : session->streams) {
        if (udp && !stream->sends) continue;
        ++session->workers;
        asio::co_spawn(session->workers_done.get_executor(), run_stream(session, *stream),
                       [session](std::exception_ptr) {
                           // Runs for a coroutine that threw as well, so the count still reaches
                           // zero.
                           if (--session->workers == 0) session->workers_done.cancel();
                       });
    }
}

void stop_streams(TestSession& session) {
    session.phase = Phase::Ending;
    session.stopped = Clock::now();
    for (auto& stream : session.streams) {
        boost::system::error_code ignored;
        // Cancelled but left open, so that the kernel's figures can still be read from it.
        if (stream->tcp) stream->tcp->cancel(ignored);
        if (stream->pause) stream->pause->cancel();
    }
}

void count_received_datagram(TestSession& session, DataStream& stream, std::span<const std::uint8_t> datagram,
                             Clock::time_point now) {
    const auto header = parse_datagram_header(datagram, session.parameters.udp_counters_64bit);
    if (!header) return;
    // The copy is taken before this datagram is counted, so the first one to arrive after the
    // omitted seconds belongs to the measured part.
    if (!stream.at_omit_end && session.parameters.omit_secs && now >= session.omit_end) stream.at_omit_end = stream.received;
    count_datagram(stream.received, *header, std::chrono::duration<double>(now.time_since_epoch()).count(),
                   datagram.size());
    session.moved(stream, datagram.size(), now);
}

void read_stream_figures(TestSession& session) {
    for (auto& stream : session.streams) {
        if (!stream->sends || !stream->tcp) continue;
        // If the kernel gives no answer, `retransmits` keeps the value it had.
        if (const auto info = read_tcp_info(stream->tcp->native_handle()))
            stream->retransmits = info->retransmitted_segments;
    }
}

void close_streams(TestSession& session) {
    for (auto& stream : session.streams) {
        // A UDP stream only points at the server's shared socket, which has to stay open for later
        // tests.
        if (!stream->tcp) continue;
        boost::system::error_code ignored;
        stream->tcp->close(ignored);
    }
}

}  // namespace tavrolin::app::iperf3
