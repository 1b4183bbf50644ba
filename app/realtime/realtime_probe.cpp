/*
 * Runs the client end of the real-time probe: a TCP connection carries the set-up and the closing
 * figures, a connected UDP socket the streams. Opening obtains a token, then starts one coroutine
 * that paces datagrams and one that logs arrivals. Period changes are posted to the probe's lane,
 * so its state needs no lock. Finishing trades counts with the server and joins both ends' figures
 * into one outcome. Both coroutines own a reference to the probe, so it lives on until finish or
 * stop ends them.
 */
#include "app/realtime/realtime_probe.hpp"

#include <chrono>
#include <span>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "app/client/peer_socket.hpp"
#include "app/lib/run_on.hpp"
#include "app/realtime/realtime_clock.hpp"
#include "app/realtime/realtime_lines.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/log.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {

spdlog::logger& log() {
    static auto logger = module_logger("realtime");
    return *logger;
}

// An older copy closes at once or says nothing; a copy that knows the command answers at once.
constexpr auto SETUP_LIMIT = std::chrono::seconds(2);
// The peer's last datagrams of a period are still on the way when this end stops sending.
constexpr auto IN_FLIGHT_GRACE = std::chrono::milliseconds(300);
constexpr auto FIGURES_LIMIT = std::chrono::seconds(5);
constexpr std::size_t MAX_LINE_BYTES = 8192;
// At the call profile's 20 ms this is 1024 * 20 ms = 20.48 s of arrivals before a period's log has
// to grow.
constexpr std::size_t ARRIVALS_RESERVED = 1024;

}  // namespace

// Touched only on its lane once open.
class RealtimeProbe : public std::enable_shared_from_this<RealtimeProbe> {
public:
    // timer_ takes its executor from the member datagrams_, which must therefore stay declared
    // before it. The datagram buffer is zeroed once here; later header writes leave the padding
    // alone. The payload must hold at least the header.
    RealtimeProbe(tcp::socket control, udp::socket datagrams, std::uint64_t token, RealtimeProfile profile)
        : control_(std::move(control)), datagrams_(std::move(datagrams)), token_(token), profile_(profile),
          timer_(datagrams_.get_executor()), datagram_(profile.payload_bytes, 0) {
        for (auto& period_log : arrivals_) period_log.reserve(ARRIVALS_RESERVED);
    }

    asio::any_io_executor get_executor() { return timer_.get_executor(); }

    // Kept out of the constructor because shared_from_this needs a shared_ptr that already owns
    // the object.
    void start() {
        asio::co_spawn(timer_.get_executor(), send_stream(shared_from_this()), asio::detached);
        asio::co_spawn(timer_.get_executor(), receive(shared_from_this()), asio::detached);
    }

    void set_period(std::optional<RealtimePeriod> period) {
        // Stored before the cancel, so that the sender finds the new period when it wakes.
        period_ = period;
        timer_.cancel();  // a paused stream waits for ever; a running one restarts its rhythm now
    }

    // The order matters: pausing lets sent_ settle before it is reported, the grace lets
    // stragglers be counted at both ends, and the sockets are closed whether or not figures came.
    asio::awaitable<std::optional<RealtimeOutcome>> finish() {
        set_period(std::nullopt);
        asio::steady_timer grace(timer_.get_executor(), IN_FLIGHT_GRACE);
        co_await grace.async_wait(tuple_awaitable);
        auto figures = co_await core::within(ask_figures(), FIGURES_LIMIT);
        stop();
        // Two layers: ask_figures has an optional of its own, empty when writing, reading or
        // parsing failed, inside the one from the time limit.
        if (!figures || !*figures) co_return std::nullopt;
        RealtimeOutcome outcome;
        outcome.profile = std::string(profile_.name);
        for (std::size_t period = 0; period < REALTIME_PERIOD_COUNT; ++period) {
            // A period in which nothing was sent stays absent from the outcome instead of showing
            // zeros.
            if (!ran_[period]) continue;
            PeriodStreams streams;
            // Each direction is judged where it arrives: the upload by the server, the download
            // from this end's log. The download also needs the server's sent count, since
            // datagrams lost at the end of a period leave no gap in the sequence here.
            streams.upload = (**figures).received[period];
            streams.download = summarize_stream(arrivals_[period], (**figures).sent[period]);
            outcome.periods[period] = streams;
        }
        co_return outcome;
    }

    // The flag goes up before anything is cancelled, so each loop sees it on waking. Closing the
    // control socket also ends a wait for figures.
    void stop() {
        stopped_ = true;
        boost::system::error_code ignored;
        timer_.cancel();
        datagrams_.close(ignored);
        control_.close(ignored);
    }

private:
    asio::awaitable<std::optional<ServerPeriods>> ask_figures() {
        // Kept in a named local because the buffer only refers to its memory, which has to last
        // until the write completes.
        const auto request = done_request(sent_);
        auto [ec, n] = co_await asio::async_write(control_, asio::buffer(request), tuple_awaitable);
        if (ec) co_return std::nullopt;
        std::string buffer;
        auto line = co_await core::read_line_text(control_, buffer, MAX_LINE_BYTES);
        if (!line) co_return std::nullopt;
        co_return parse_figures_reply(*line);
    }

    static asio::awaitable<void> send_stream(std::shared_ptr<RealtimeProbe> self) {
        auto next = Clock::now();
        std::optional<RealtimePeriod> sending;
        while (!self->stopped_) {
            if (self->period_ != sending) {
                sending = self->period_;
                next = Clock::now();  // a new period starts its stream at once
            }
            if (!sending) {
                // Only a cancel from set_period or stop ends this wait. Its result is ignored, as
                // the loop looks at stopped_ and period_ again anyway.
                self->timer_.expires_at(Clock::time_point::max());
                co_await self->timer_.async_wait(tuple_awaitable);
                continue;
            }
            // An absolute deadline, so a late wake-up does not push back the datagrams after it.
            self->timer_.expires_at(next);
            auto [ec] = co_await self->timer_.async_wait(tuple_awaitable);
            if (ec) continue;  // period changed
            const auto index = static_cast<std::size_t>(*sending);
            self->ran_[index] = true;
            // The count so far serves as the sequence number, starting from 0 in each period. The
            // clock is read last, just before sending, to keep waiting time out of the measured
            // delay.
            write_realtime_header(self->datagram_, {*sending, self->token_, self->sent_[index], realtime_clock_us()});
            boost::system::error_code ignored;
            // The socket is non-blocking, so a full send buffer gives an error instead of stalling
            // the lane. The datagram counts as sent all the same and shows up as loss.
            self->datagrams_.send(asio::buffer(self->datagram_), 0, ignored);
            ++self->sent_[index];
            next += self->profile_.interval;
            // A delay of up to one interval is made up; beyond that the schedule restarts. Woken
            // 100 ms late at a 20 ms interval, next lies 80 ms back and becomes now, which avoids
            // a burst of overdue datagrams.
            if (const auto now = Clock::now(); next < now - self->profile_.interval) next = now;
        }
    }

    static asio::awaitable<void> receive(std::shared_ptr<RealtimeProbe> self) {
        // One byte over the limit, so that an oversized datagram, cut to the buffer, still
        // measures 513 bytes and is refused by the parser.
        std::array<std::uint8_t, REALTIME_MAX_DATAGRAM + 1> buffer{};
        while (!self->stopped_) {
            auto [ec, size] = co_await self->datagrams_.async_receive(asio::buffer(buffer), tuple_awaitable);
            if (ec == asio::error::operation_aborted || self->stopped_) co_return;
            if (ec) continue;  // an ICMP error of a lost datagram, say
            // Read before parsing, so that the work below does not count as delay.
            const auto received_us = realtime_clock_us();
            const auto packet = parse_realtime_packet(std::span<const std::uint8_t>(buffer.data(), size));
            // The token keeps out datagrams of another test. The period is taken from the
            // datagram, not from period_, so a straggler is logged under the period that sent it.
            if (!packet || packet->token != self->token_) continue;
            self->arrivals_[static_cast<std::size_t>(packet->period)].push_back(
                {packet->sequence, packet->sent_us, received_us});
        }
    }

    tcp::socket control_;
    udp::socket datagrams_;
    std::uint64_t token_;
    RealtimeProfile profile_;
    asio::steady_timer timer_;
    std::vector<std::uint8_t> datagram_;
    // Empty while the stream is paused, which is also how a probe starts.
    std::optional<RealtimePeriod> period_;
    PeriodCounts sent_{};
    std::array<bool, REALTIME_PERIOD_COUNT> ran_{};
    std::array<std::vector<ArrivedPacket>, REALTIME_PERIOD_COUNT> arrivals_;
    bool stopped_ = false;
};

namespace {

struct Setup {
    tcp::socket control;
    std::uint64_t token = 0;
};

// The steps run under one watchdog rather than inside a raced coroutine: at the limit it closes
// the socket, which ends whichever step waits. The socket is shared with the watchdog so that a
// limit passing just as the set-up ends never touches a socket that is gone.
asio::awaitable<std::optional<Setup>> set_up(std::string ip, std::uint16_t port, RealtimeProfile profile) {
    const auto socket = std::make_shared<tcp::socket>(co_await asio::this_coro::executor);
    // Leaving the coroutine destroys the timer and so cancels a pending wait; the handler then
    // gets an error and leaves the socket alone.
    asio::steady_timer watchdog(socket->get_executor(), SETUP_LIMIT);
    watchdog.async_wait([socket](boost::system::error_code ec) {
        if (ec) return;
        boost::system::error_code ignored;
        socket->close(ignored);
    });
    if (auto ec = co_await connect_to_peer(*socket, std::move(ip), port); ec) co_return std::nullopt;
    const auto request = realtime_request(profile.name);
    auto [write_ec, written] = co_await asio::async_write(*socket, asio::buffer(request), tuple_awaitable);
    if (write_ec) co_return std::nullopt;
    std::string buffer;
    auto line = co_await core::read_line_text(*socket, buffer, MAX_LINE_BYTES);
    if (!line) co_return std::nullopt;
    const auto token = parse_realtime_reply(*line);
    if (!token || watchdog.cancel() == 0) co_return std::nullopt;  // 0: the limit passed meanwhile
    co_return Setup{std::move(*socket), *token};
}

asio::awaitable<std::shared_ptr<RealtimeProbe>> open_on_lane(std::string ip, std::uint16_t port,
                                                             RealtimeProfile profile) {
    auto setup = co_await set_up(ip, port, profile);
    if (!setup) {
        log().info("Real-time probe not run: the peer does not offer it");
        co_return nullptr;
    }
    boost::system::error_code ec;
    // The datagrams go to the address the TCP connection actually reached, and its family decides
    // which kind of UDP socket to open.
    const auto peer = setup->control.remote_endpoint(ec);
    if (ec) co_return nullptr;
    udp::socket datagrams(co_await asio::this_coro::executor);
    datagrams.open(peer.address().is_v4() ? udp::v4() : udp::v6(), ec);
    // Connecting limits reception to this peer and lets send work without an address. Each step
    // runs only if the one before succeeded, so ec holds the first error.
    if (!ec) datagrams.connect(udp::endpoint(peer.address(), port), ec);
    // Needed because send_stream sends synchronously and would otherwise block everything else on
    // the lane.
    if (!ec) datagrams.non_blocking(true, ec);
    if (ec) {
        log().warn("Real-time probe not run: {}", ec.message());
        co_return nullptr;
    }
    auto probe = std::make_shared<RealtimeProbe>(std::move(setup->control), std::move(datagrams), setup->token,
                                                 profile);
    probe->start();
    co_return probe;
}

}  // namespace

// The sockets take the executor of the coroutine that creates them, so the whole opening has to
// run on the lane. Null means that no probe runs, and the functions below accept it.
asio::awaitable<std::shared_ptr<RealtimeProbe>> open_realtime_probe(asio::any_io_executor lane, std::string ip,
                                                                    std::uint16_t port, RealtimeProfile profile) {
    co_return co_await run_on(lane, open_on_lane(std::move(ip), port, profile));
}

void run_realtime_period(const std::shared_ptr<RealtimeProbe>& probe, RealtimePeriod period) {
    if (!probe) return;
    // Posted, since the caller may be on another thread. The captured pointer keeps the probe
    // alive until the handler runs.
    asio::post(probe->get_executor(), [probe, period] { probe->set_period(period); });
}

void pause_realtime(const std::shared_ptr<RealtimeProbe>& probe) {
    if (!probe) return;
    asio::post(probe->get_executor(), [probe] { probe->set_period(std::nullopt); });
}

// Ends the probe without asking for figures. Dropping the last outside pointer is not enough,
// because the two coroutines hold their own.
void stop_realtime(const std::shared_ptr<RealtimeProbe>& probe) {
    if (!probe) return;
    asio::post(probe->get_executor(), [probe] { probe->stop(); });
}

// Takes the pointer by value: finish is a member coroutine that holds only this, so the copy in
// this frame keeps the probe alive while it runs.
asio::awaitable<std::optional<RealtimeOutcome>> finish_realtime(std::shared_ptr<RealtimeProbe> probe) {
    if (!probe) co_return std::nullopt;
    const auto lane = probe->get_executor();
    co_return co_await run_on(lane, probe->finish());
}

}  // namespace tavrolin::app
