// The control connection of a browser run: the second unit that includes Beast. It drives the
// phases, measures latency with WebSocket ping frames (the browser answers them in its network
// stack, never behind the page's script), samples the upload as the server counts it, and turns
// it all into the run's figures with the engine's own arithmetic.
#include "faces/web/browser_test/browser_control.hpp"

#include <chrono>
#include <charconv>
#include <deque>
#include <map>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "app/browser_test/control_messages.hpp"
#include "app/browser_test/host_check.hpp"
#include "app/browser_test/run_figures.hpp"
#include "app/client/client_limits.hpp"
#include "app/client/latency.hpp"
#include "app/client/loaded_probe.hpp"
#include "app/discovery/identity.hpp"
#include "app/records/uuid.hpp"
#include "core/address_text.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"
#include "core/time_limit.hpp"
#include "core/log_text.hpp"

namespace tavrolin::app::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

// measure() waits this long for the page's start message. accept() adds ten seconds to it for the
// stream's idle timeout, so a silent page meets the 60 second limit and its error text before the
// stream gives up at 70.
constexpr auto START_LIMIT = std::chrono::seconds(60);
// Pings answered later than the TCP test's own limit count as lost, as they do there.
const auto PING_LIMIT = ClientLimits{}.ping;
// The first report comes one interval into a direction and none at its very end: 10 s gives 39,
// from 250 ms to 9750 ms.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);
// After the download ends, the page's last reports are still on their way.
constexpr auto REPORT_SETTLE = std::chrono::milliseconds(300);
// finish() can spend this twice: once on sending the close, once on waiting for the reader to end.
constexpr auto CLOSE_LIMIT = std::chrono::seconds(3);
// Bounds the memory a page can claim with its reports; those beyond it are dropped and the run
// goes on.
constexpr std::size_t MAX_REPORTS = 4096;

spdlog::logger& log() {
    static const auto logger = module_logger("browser_test");
    return *logger;
}

// Cuts off the fraction, 1.9 ms becoming 1, which is enough for positions within a direction;
// round trips go through millis_exact.
std::int64_t millis(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

double millis_exact(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Both fields are empty while the ping is queued. The writer fills the first and on_pong the
// second; a ping without a round trip is one not answered so far.
struct SentPing {
    std::optional<Clock::time_point> sent;   // when the frame went out
    std::optional<double> rtt_ms;
};

// Carries no time: the clock is read when the writer takes the frame, so waiting in the outbox
// does not count as latency.
struct PingFrame {
    std::uint32_t id;
};
// Travels through the same queue as the messages, so a result or error text queued before it
// leaves first.
struct CloseFrame {};
using Outgoing = std::variant<std::string, PingFrame, CloseFrame>;

// Why a run stopped before its result.
enum class Stop { None, PageLeft, Aborted };

// One run's conversation, carried by three coroutines. read_loop turns pongs and page messages
// into state and wakes the run; drive steps through the phases and queues what the page should
// get; write_loop alone sends it. They share the members without a lock, so they must not execute
// at the same time on different threads.
class ControlSession {
public:
    // Keeps references to the host and the socket, so both must outlive the session.
    ControlSession(BrowserTestHost& host, tcp::socket& socket, std::string peer,
                   std::function<void(core::ConnectionStage)> stage)
        : host_(host), ws_(socket), wake_(socket.get_executor()), writer_wake_(socket.get_executor()),
          reader_done_(socket.get_executor()), peer_(std::move(peer)), stage_(std::move(stage)) {
        reader_done_.expires_at(Clock::time_point::max());
        writer_wake_.expires_at(Clock::time_point::max());
    }

    asio::awaitable<bool> accept(const BrowserRequest& request) {
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = std::chrono::seconds(10);
        limits.idle_timeout = START_LIMIT + std::chrono::seconds(10);
        // The stream sends no pings of its own, so the ones on the wire are those write_loop
        // numbers and times.
        limits.keep_alive_pings = false;
        ws_.set_option(limits);
        ws_.read_message_max(MAX_CONTROL_MESSAGE_BYTES);
        // Beast calls this from within a read, so pongs are noticed only while read_loop has a
        // read pending. The captured pointer ties the callback to this object's address.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::pong) on_pong(payload);
        });
        auto [ec] = co_await ws_.async_accept(request, tuple_awaitable);
        co_return !ec;
    }

    // Returns once all three coroutines have ended. drive's last act is queueing the close frame,
    // which ends write_loop; finish() then cancels the socket, which ends read_loop. If the reader
    // ends first, stop_ makes drive take the same way out.
    asio::awaitable<void> run(std::shared_ptr<BrowserRun> run, TestLock lock) {
        run_ = std::move(run);
        co_await (read_loop() && write_loop() && drive(std::move(lock)));
    }

private:
    // --- what arrives --------------------------------------------------------------------------
    void on_pong(beast::string_view payload) {
        std::uint32_t id = 0;
        const auto [end, ec] = std::from_chars(payload.data(), payload.data() + payload.size(), id);
        // The payload must be a number and nothing else: "17" passes, "17x" and an empty payload
        // are ignored.
        if (ec != std::errc() || end != payload.data() + payload.size()) return;
        const auto found = pings_.find(id);
        // Ignores pongs for numbers never sent and keeps the first answer to a ping, so a repeated
        // pong cannot change a round trip.
        if (found == pings_.end() || !found->second.sent || found->second.rtt_ms) return;
        found->second.rtt_ms = millis_exact(Clock::now() - *found->second.sent);
        on_answer(id, *found->second.rtt_ms);
        wake_.cancel();
    }

    void on_message(std::string_view text) {
        auto message = parse_page_message(text);
        if (!message) {
            log().debug("Ignored a control message from {}: {}", peer_, message.error());
            return;
        }
        if (auto* start = std::get_if<StartMessage>(&*message)) {
            // A second start message is ignored, so the duration cannot change during a run.
            if (!start_) start_ = std::move(*start);
        } else if (auto* received = std::get_if<ReceivedMessage>(&*message)) {
            // Reports count only from the start of the download until measure() closes the window;
            // outside it they are dropped.
            if (reports_open_ && download_series_.size() < MAX_REPORTS)
                download_series_.push_back({received->elapsed_ms, received->bytes});
        } else {
            stop_ = Stop::Aborted;
            abort_reason_ = std::get<AbortMessage>(*message).reason;
        }
        wake_.cancel();
    }

    asio::awaitable<void> read_loop() {
        beast::flat_buffer buffer;
        for (;;) {
            auto [ec, size] = co_await ws_.async_read(buffer, tuple_awaitable);
            if (ec) break;
            // Binary messages are read and thrown away.
            if (ws_.got_text()) on_message(beast::buffers_to_string(buffer.data()));
            // Beast appends to the buffer, so without this the next message would be parsed
            // together with the last one.
            buffer.consume(buffer.size());
        }
        // An abort message is usually followed by the connection closing; the abort stays the
        // recorded reason.
        if (stop_ == Stop::None) stop_ = Stop::PageLeft;
        // Set before the timers are cancelled, as finish() looks at this flag to decide whether
        // there is still a reader to wait for.
        reading_ = false;
        wake_.cancel();
        reader_done_.cancel();
    }

    // --- what leaves: one writer, so frames and pings never overlap -----------------------------
    void send(Outgoing item) {
        // Only queues, so callers never wait for the network. Cancelling has no effect when the
        // writer is busy; it looks at the outbox again before it sleeps.
        outbox_.push_back(std::move(item));
        writer_wake_.cancel();
    }

    asio::awaitable<void> write_loop() {
        bool healthy = true;
        for (;;) {
            if (outbox_.empty()) {
                writer_wake_.expires_at(Clock::time_point::max());
                co_await writer_wake_.async_wait(tuple_awaitable);
                continue;
            }
            auto item = std::move(outbox_.front());
            outbox_.pop_front();
            // Anything queued behind the close frame is not sent.
            if (std::holds_alternative<CloseFrame>(item)) break;
            if (!healthy) continue;   // nothing more can be written; the run ends and closes
            boost::system::error_code ec;
            if (auto* text = std::get_if<std::string>(&item)) {
                ws_.text(true);
                std::tie(ec, std::ignore) = co_await ws_.async_write(asio::buffer(*text), tuple_awaitable);
            } else {
                const auto id = std::get<PingFrame>(item).id;
                const auto payload = std::to_string(id);
                // Set before the write, because the answer may be handled before the write's
                // completion is, and on_pong drops an answer to a ping without a sent time.
                pings_[id].sent = Clock::now();
                std::tie(ec) = co_await ws_.async_ping(websocket::ping_data(payload.c_str()), tuple_awaitable);
            }
            if (ec) {
                healthy = false;
                // A failed write ends the run like a departed page, unless a reason is already
                // recorded.
                if (stop_ == Stop::None) stop_ = Stop::PageLeft;
                wake_.cancel();
            }
        }
        co_await finish(healthy);
    }

    // A normal close when the connection still works; then the page's answer to it, or the end.
    asio::awaitable<void> finish(bool close_normally) {
        if (close_normally && reading_) {
            auto closed = co_await core::within(ws_.async_close(websocket::close_code::normal, tuple_awaitable), CLOSE_LIMIT);
            // The reader may have ended during the close. Its cancel would then have come before
            // the wait below, which would last the full limit for nothing.
            if (closed && !std::get<0>(*closed) && reading_) {
                reader_done_.expires_after(CLOSE_LIMIT);
                co_await reader_done_.async_wait(tuple_awaitable);
            }
        }
        boost::system::error_code ignored;
        // Ends a read that is still pending; without it read_loop, and so run(), might not return.
        beast::get_lowest_layer(ws_).cancel(ignored);
    }

    // --- the run ----------------------------------------------------------------------------------
    bool stopped() const { return stop_ != Stop::None; }

    // Until `when`, or earlier when something arrives; callers look again at what they wait for.
    asio::awaitable<void> pause_until(Clock::time_point when) {
        // A cancel that came before the wait is lost, so a stop has to be checked here or the run
        // would sleep on until `when`.
        if (stopped()) co_return;
        wake_.expires_at(when);
        co_await wake_.async_wait(tuple_awaitable);
    }

    std::uint32_t send_ping() {
        // Numbers run on through all phases, so a late pong is never taken for an answer to a
        // later phase's ping.
        const auto id = next_ping_++;
        pings_[id] = SentPing{};
        send(PingFrame{id});
        return id;
    }

    void on_answer(std::uint32_t id, double rtt_ms) {
        // Hides late answers from an earlier phase: if the direction's first ping is number 20, a
        // pong for 19 is still stored but not shown as loaded latency.
        if (loaded_direction_.empty() || id < loaded_first_id_) return;
        if (rtt_ms <= millis_exact(PING_LIMIT)) send(loaded_message(loaded_direction_, rtt_ms));
    }

    // Sends one ping at a time, the next only after an answer or the limit, so idle pings do not
    // queue behind each other. When the run stops early the summary covers fewer pings, and
    // measure() discards it.
    asio::awaitable<std::optional<LatencyStats>> idle_latency() {
        std::vector<double> round_trips;
        for (std::uint32_t index = 0; index < PING_COUNT && !stopped(); ++index) {
            const auto id = send_ping();
            const auto deadline = Clock::now() + PING_LIMIT;
            while (!stopped() && !pings_[id].rtt_ms && Clock::now() < deadline) co_await pause_until(deadline);
            if (const auto rtt = pings_[id].rtt_ms; rtt && *rtt <= millis_exact(PING_LIMIT)) {
                round_trips.push_back(*rtt);
                send(ping_message(index, *rtt));
            }
        }
        co_return summarize_round_trips(round_trips, PING_COUNT);
    }

    // One direction: a ping every 100 ms after the first second, progress every 250 ms, and for
    // the upload the server's own count sampled on the same ticks.
    struct DirectionRun {
        std::vector<ProbePing> pings;
        std::vector<BytesAt> upload_series;
        Clock::time_point started;
    };

    asio::awaitable<DirectionRun> run_direction(std::string_view direction, BrowserPhase phase,
                                                std::chrono::seconds duration) {
        DirectionRun result;
        std::vector<std::pair<std::uint32_t, std::int64_t>> sent;   // ping id, sent at (ms)
        loaded_direction_ = std::string(direction);
        loaded_first_id_ = next_ping_;
        send(phase_message(direction, static_cast<std::uint64_t>(duration.count())));
        result.started = Clock::now();
        // The HTTP side serves this direction only while the phase matches: a request outside it
        // is answered with a conflict.
        run_->phase.store(phase, std::memory_order_release);
        const auto end = result.started + duration;
        auto next_tick = result.started;
        auto next_progress = result.started + PROGRESS_INTERVAL;
        while (!stopped()) {
            const auto now = Clock::now();
            if (now >= end) break;
            if (now >= next_tick) {
                const auto elapsed = millis(now - result.started);
                if (phase == BrowserPhase::Upload)
                    result.upload_series.push_back({elapsed, run_->upload_received.load(std::memory_order_relaxed)});
                if (now - result.started >= LOADED_WARM_UP) sent.emplace_back(send_ping(), elapsed);
                // Advances from the planned time, not from now, so delays do not add up: a tick
                // due at 1100 ms and handled at 1130 is followed by one at 1200.
                next_tick += LOADED_PING_INTERVAL;
            }
            if (now >= next_progress) {
                const auto& series = phase == BrowserPhase::Upload ? result.upload_series : download_series_;
                send(progress_message(direction, millis(now - result.started), recent_mbps(series),
                                      std::chrono::duration<double>(now - result.started) / duration));
                next_progress += PROGRESS_INTERVAL;
            }
            // Each pong or report also ends this wait early; the loop then finds nothing due and
            // waits again.
            co_await pause_until(std::min(std::min(next_tick, next_progress), end));
        }
        // Ends the transfers: a download stops after its current chunk, and an upload's connection
        // is dropped at its next read.
        run_->phase.store(BrowserPhase::Waiting, std::memory_order_release);
        // One more sample after the loop lets the upload series reach the real end, and leaves it
        // with at least one entry even when the run stopped at once.
        const auto elapsed = millis(Clock::now() - result.started);
        if (phase == BrowserPhase::Upload)
            result.upload_series.push_back({elapsed, run_->upload_received.load(std::memory_order_relaxed)});
        // Pings still unanswered here go in without a round trip; a later pong no longer changes
        // this direction's figures.
        for (const auto& [id, at] : sent) result.pings.push_back({at, pings_[id].rtt_ms});
        loaded_direction_.clear();
        co_return result;
    }

    LoadedFigures judged(const DirectionRun& direction) const {
        // The elapsed time runs up to this call, so the moment of calling is part of the input.
        return loaded_figures(direction.pings, millis(Clock::now() - direction.started), millis(LOADED_WARM_UP),
                              millis(PING_LIMIT));
    }

    // The run from the start message to the result; an error text ends it with that message.
    asio::awaitable<Result<BrowserRunResult>> measure() {
        const auto start_deadline = Clock::now() + START_LIMIT;
        while (!stopped() && !start_ && Clock::now() < start_deadline) co_await pause_until(start_deadline);
        // The text stays empty because drive() reports a stopped run by stop_ and uses the text
        // only for real failures.
        if (stopped()) co_return fail("");
        if (!start_) co_return fail("No start message arrived");
        stage_(core::ConnectionStage::Testing);
        const auto duration = std::chrono::seconds(start_->duration_secs);

        run_->phase.store(BrowserPhase::Latency, std::memory_order_release);
        send(phase_message("latency"));
        auto idle = co_await idle_latency();
        if (stopped()) co_return fail("");
        if (!idle) co_return fail("All pings timed out");

        // Opened before the phase message is queued, so the page's first report is not lost.
        reports_open_ = true;
        auto download = co_await run_direction("download", BrowserPhase::Download, duration);
        while (!stopped() && Clock::now() < download.started + duration + REPORT_SETTLE)
            co_await pause_until(download.started + duration + REPORT_SETTLE);
        reports_open_ = false;
        if (stopped()) co_return fail("");
        // The download is rated from the page's reports over the nominal duration, the upload
        // below from the server's samples over the time they really span.
        const auto download_mbps = measured_mbps(download_series_, millis(duration));
        if (!download_mbps) co_return fail("The download received nothing");
        const auto download_loaded = judged(download);

        auto upload = co_await run_direction("upload", BrowserPhase::Upload, duration);
        if (stopped()) co_return fail("");
        const auto upload_mbps = measured_mbps(upload.upload_series, upload.upload_series.back().elapsed_ms);
        if (!upload_mbps) co_return fail("The upload received nothing");

        BrowserRunFigures figures{local_device_name(),
                                  *idle,
                                  *download_mbps,
                                  *upload_mbps,
                                  download_loaded,
                                  judged(upload),
                                  start_->duration_secs,
                                  BROWSER_STREAMS,
                                  run_->download_sent.load(),
                                  run_->upload_received.load()};
        co_return assemble_browser_result(figures);
    }

    asio::awaitable<void> drive(TestLock lock) {
        const auto computer = this_computer();
        const auto peer_address = beast::get_lowest_layer(ws_).remote_endpoint().address();
        // The page needs the run's id from this message: its download and upload requests are
        // looked up by it.
        send(hello_message({run_->id, local_device_name(), is_own_address(peer_address, computer)}));
        auto outcome = co_await measure();
        run_->phase.store(BrowserPhase::Finished, std::memory_order_release);
        // The run is closed while the lock is still held, so a following test cannot begin beside
        // it. The lock then goes before the result is sent, so a slow reader does not keep other
        // tests waiting.
        host_.runs.close(*run_);
        { auto released = std::move(lock); }
        if (outcome) {
            send(result_message(*outcome));
            record(*outcome);
        } else if (stop_ == Stop::Aborted) {
            log().info("Browser test from {} discarded ({})", peer_,
                       abort_reason_.empty() ? "aborted" : core::escaped_text(abort_reason_));
        } else if (stop_ == Stop::PageLeft) {
            log().info("Browser test from {} discarded: the page left", peer_);
        } else {
            log().warn("Browser test from {} failed: {}", peer_, outcome.error());
            send(error_message(outcome.error()));
        }
        // Needed on every outcome: write_loop leaves its loop only on this frame.
        send(CloseFrame{});
    }

    // Reached only with a full result, so the bytes of aborted or failed runs do not enter the
    // counters.
    void record(const BrowserRunResult& result) {
        auto& counters = host_.counters;
        counters.runs.fetch_add(1, std::memory_order_relaxed);
        counters.download_bytes.fetch_add(run_->download_sent.load(), std::memory_order_relaxed);
        counters.upload_bytes.fetch_add(run_->upload_received.load(), std::memory_order_relaxed);
        log().info("Browser test from {}: download {:.2f} Mbps, upload {:.2f} Mbps, grade {}", peer_,
                   result.download_mbps, result.upload_mbps, result.load_grade.value_or("none"));
    }

    BrowserTestHost& host_;
    websocket::stream<tcp::socket&> ws_;
    asio::steady_timer wake_;          // the run waits here; anything that arrives cancels it
    asio::steady_timer writer_wake_;
    asio::steady_timer reader_done_;
    std::string peer_;
    std::function<void(core::ConnectionStage)> stage_;
    std::shared_ptr<BrowserRun> run_;
    std::deque<Outgoing> outbox_;
    // Entries stay for the whole run, since idle_latency and run_direction look their pings up
    // again after sending.
    std::map<std::uint32_t, SentPing> pings_;
    std::uint32_t next_ping_ = 0;
    std::string loaded_direction_;      // the direction whose answered pings the page sees live
    std::uint32_t loaded_first_id_ = 0;
    std::optional<StartMessage> start_;
    std::vector<BytesAt> download_series_;
    bool reports_open_ = false;
    bool reading_ = true;
    Stop stop_ = Stop::None;
    std::string abort_reason_;
};

}  // namespace

asio::awaitable<void> run_browser_control(BrowserTestHost& host, tcp::socket& socket, const BrowserRequest& request,
                                          TestLock lock, std::function<void(core::ConnectionStage)> stage) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    ControlSession session(host, socket, ec ? std::string("unknown peer") : core::address_text(endpoint.address()),
                           stage);
    // When the upgrade fails no run is opened, and the lock is released as this coroutine ends.
    if (!co_await session.accept(request)) co_return;
    stage(core::ConnectionStage::Waiting);  // until the page says start
    // 32 hex digits: a random UUID without its hyphens.
    auto id = new_uuid_v4();
    std::erase(id, '-');
    auto run = std::make_shared<BrowserRun>(std::move(id));
    // Opened before the session sends its hello, so the page's first request with this id finds
    // the run.
    host.runs.open(run);
    co_await session.run(std::move(run), std::move(lock));
}

}  // namespace tavrolin::app::shell
