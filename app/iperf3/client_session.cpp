// The client's side of one iperf3 test. The server drives the control connection with its states;
// the data connections carry the cookie first and then only payload. The measured time is this
// end's: it says TEST_END when the duration has passed, and the server's results come back after.

#include "app/iperf3/client_session.hpp"

#include "app/iperf3/client_streams.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <charconv>


#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "app/client/loaded_probe.hpp"
#include "app/client/peer_socket.hpp"
#include "app/client/reporter.hpp"
#include "app/client/speed_test.hpp"
#include "app/client/streams.hpp"
#include "app/lib/run_on.hpp"
#include "app/netif/tcp_info.hpp"
#include "app/client/both_phase.hpp"
#include "core/address_text.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app::iperf3 {
namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

namespace {

// The function-local static makes the logger on the first call and keeps it for later ones; C++
// guarantees that first initialisation runs once even when threads race to it.
spdlog::logger& log() {
    static auto logger = module_logger("iperf3");
    return *logger;
}

// The next state, which must be `due`; a refusal or a server error instead ends the test in
// the server's words.
asio::awaitable<Result<void>> check_state(tcp::socket& control, Result<State> state, State due, const ServerAddress& peer,
                                          Limit limit) {
    // The state arrives as a finished read so that the one open_control already took can be judged
    // by the same rules as those expect_state reads. A failed read is worded here, before the
    // value is touched.
    if (!state) co_return fail(fmt::format("The iperf3 server at {} stopped answering: {}", peer.where(), state.error()));
    if (*state == due) co_return ok();
    if (*state == ACCESS_DENIED) co_return fail(busy_text(peer.ip, peer.port));
    // SERVER_ERROR is followed by eight more bytes on the control connection, and the refusal
    // quotes the error number parsed from them. If they do not arrive within the limit, the
    // refusal is reported without a number.
    if (*state == SERVER_ERROR) {
        std::array<std::uint8_t, 8> numbers{};
        if (auto read = co_await read_exact(control, numbers, limit); !read)
            co_return fail(fmt::format("The iperf3 server at {} refused the test", peer.where()));
        const auto error = parse_server_error(std::span<const std::uint8_t, 8>(numbers));
        co_return fail(fmt::format("The iperf3 server at {} refused the test (error {})", peer.where(), error.error));
    }
    co_return fail(fmt::format("The iperf3 server at {} sent state {} where {} was due", peer.where(),
                               static_cast<int>(*state), static_cast<int>(due)));
}

// Reads one state and hands it to check_state. The limit applies to this read and then afresh to
// the error numbers, so a refusal can take up to twice the limit.
asio::awaitable<Result<void>> expect_state(tcp::socket& control, State due, const ServerAddress& peer, Limit limit) {
    auto state = co_await read_state(control, limit);
    co_return co_await check_state(control, std::move(state), due, peer, limit);
}

// Opens every data connection one after another, as the server numbers them in the order they
// arrive: this end's sending streams first.
asio::awaitable<Result<Slots>> open_streams(AppHandle app, const ServerAddress& peer, const ClientPhase& phase,
                                            const Cookie& cookie, Limit limit) {
    Slots slots;
    const auto add = [&](bool sending) -> asio::awaitable<Result<void>> {
        auto slot = std::make_unique<StreamSlot>();
        // The id comes from the count before this slot is added: the first stream gets 1, the
        // second 3, the third 4. It must follow the order of opening, because the server's results
        // are matched to slots by this id later.
        slot->id = stream_id(slots.size());
        slot->sending = sending;
        // Each stream keeps the executor it is given here. Its socket is opened, used and closed
        // through that lane, so the work on one socket stays together.
        slot->lane = app.runtime.executor();
        if (phase.protocol == Protocol::Udp) {
            auto socket = co_await run_on(slot->lane, open_udp_stream(peer, limit));
            if (!socket) co_return fail(socket.error());
            slot->udp_socket = std::make_unique<udp::socket>(std::move(*socket));
        } else {
            auto socket = co_await run_on(slot->lane, open_tcp_stream(peer, cookie, limit));
            if (!socket) co_return fail(socket.error());
            slot->tcp_socket = std::make_unique<tcp::socket>(std::move(*socket));
        }
        slots.push_back(std::move(slot));
        co_return ok();
    };
    // A UDP phase opens one stream whatever phase.streams says. parameters_of announces the same
    // number to the server, and the two have to agree or one side would wait for connections that
    // never come.
    const std::uint32_t count = phase.protocol == Protocol::Udp ? 1 : phase.streams;
    // With two streams and bidirectional set, the sending slots get ids 1 and 3 here and the
    // receiving ones 4 and 5 below. The first failure ends the whole opening, and the slots opened
    // so far are destroyed with their sockets.
    if (!phase.reverse)
        for (std::uint32_t i = 0; i < count; ++i)
            if (auto opened = co_await add(true); !opened) co_return fail(opened.error());
    if (phase.reverse || phase.bidirectional)
        for (std::uint32_t i = 0; i < count; ++i)
            if (auto opened = co_await add(false); !opened) co_return fail(opened.error());
    co_return std::move(slots);
}

// second: the queue the load builds shows in it, as it does in a ping's.
asio::awaitable<std::optional<LoadedFigures>> sample_tcp_round_trips(AppHandle app, const Slots& slots,
                                                                     const ClientPhase& phase,
                                                                     const std::atomic<bool>& stop) {
    // Only raw descriptors are kept, so the sockets must stay open while this runs. They do:
    // measure waits for the sampler, and close_stream is called only after measure has returned.
    std::vector<int> handles;
    for (const auto& slot : slots)
        if (slot->sending && slot->tcp_socket) handles.push_back(slot->tcp_socket->native_handle());
    // With no TCP stream sending, as in a download or a UDP phase, there is no round trip to read
    // and the phase gets no loaded figures from here.
    if (handles.empty()) co_return std::nullopt;
    asio::steady_timer tick(co_await asio::this_coro::executor);
    const auto start = Clock::now();
    std::vector<double> round_trips;
    for (std::uint64_t round = 1; !stop.load(std::memory_order_relaxed); ++round) {
        // Each tick is placed from the common start, not from the previous tick, so time spent
        // reading and emitting does not add up to drift.
        tick.expires_at(start + round * LOADED_PING_INTERVAL);
        co_await tick.async_wait(tuple_awaitable);
        const auto now = Clock::now();
        // The flag is looked at again because it may have been set during the wait; such a tick
        // adds no sample. Ticks inside the warm-up are dropped too, which keeps the ramp of the
        // load out of the figures. The loop ends at most about one interval after the stop.
        if (stop.load(std::memory_order_relaxed) || now - start < LOADED_WARM_UP) continue;
        double sum_ms = 0;
        std::size_t read = 0;
        // One sample is the mean over the streams that could be read: 20000 and 30000 microseconds
        // give 25 ms. A stream whose reading fails is left out of both the sum and the divisor, so
        // it does not pull the mean down.
        for (const int handle : handles)
            if (auto reading = read_tcp_info(handle)) {
                sum_ms += reading->smoothed_rtt_us / 1000.0;
                ++read;
            }
        if (read == 0) continue;
        const double rtt_ms = sum_ms / static_cast<double>(read);
        round_trips.push_back(rtt_ms);
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
        // The live sample's time is shifted by the phase's offset: 1500 ms into a phase with an
        // offset of 10000 is sent as 11500.
        emit_quietly(app.events, EVENT_TEST_LOADED_LATENCY,
                     to_json(LoadedLatencySample{phase.phase, phase.elapsed_offset_ms + static_cast<std::uint64_t>(since.count()),
                                                 rtt_ms}));
    }
    co_return summarize_loaded(std::move(round_trips), 0);
}

// The echo socket is only borrowed through the pointer in source, so it has to outlive the phase.
// The same stop flag ends either way of sampling.
asio::awaitable<std::optional<LoadedFigures>> measure_loaded(AppHandle app, const Slots& slots, const ClientPhase& phase,
                                                             LoadedSource source, const std::atomic<bool>& stop) {
    if (!source.echo) co_return co_await sample_tcp_round_trips(app, slots, phase, stop);
    IcmpLoadedRun run{phase.phase, phase.elapsed_offset_ms};
    co_return co_await run_icmp_loaded(app, *source.echo, std::move(run), stop);
}

// Returns at once when the deadline has already passed, since a timer set to a past time completes
// immediately.
asio::awaitable<void> until(Clock::time_point deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(tuple_awaitable);
}

// The measured time: every sending stream runs to the deadline beside the reporters and the
// latency under load, which stop with it.
struct Measured {
    // Set only when no sending stream succeeded; a partial failure is not kept here.
    std::optional<std::string> error;
    std::optional<LoadedFigures> loaded;
};

// Runs three things side by side and returns when all have ended: the senders, the latency sampler
// and the live reporters. Only run_senders sets the stop flags, so the other two depend on it to
// finish. The slots and the local flag are used by reference, which holds because nothing started
// here outlives the final co_await, apart from the receivers the caller started itself.
asio::awaitable<Measured> measure(AppHandle app, Slots& slots, const ClientPhase& phase, LoadedSource source,
                                  const TestParameters& parameters, Clock::time_point start, Clock::time_point deadline,
                                  std::shared_ptr<PhaseShared> up, std::shared_ptr<PhaseShared> down) {
    const auto executor = co_await asio::this_coro::executor;
    std::vector<StreamTask> senders;
    for (auto& slot : slots) {
        if (!slot->sending) continue;
        if (slot->udp_socket)
            senders.push_back(spawn_deferred(slot->lane, send_udp(*slot, deadline, phase.udp_rate_bps,
                                                                  parameters.udp_counters_64bit, up)));
        else
            senders.push_back(spawn_deferred(slot->lane, send_tcp(*slot, deadline, up)));
    }
    const std::uint64_t limit_ms = static_cast<std::uint64_t>(clock_seconds(phase.duration_secs).count()) * 1000;
    const bool both = phase.bidirectional;
    std::vector<ReporterTask> reporters;
    // Both directions at once send two series of one phase, as against a Tavrolin peer.
    const auto series = [&](const char* both_series) { return both ? std::string(both_series) : phase.phase; };
    // The caller creates at least one of up and down, so there is at least one reporter. In a
    // phase of both directions each gets its own series name; otherwise the series is the phase's
    // name.
    if (up) reporters.push_back(spawn_reporter(executor, app.events, up, series(BOTH_UPLOAD_SERIES), start, limit_ms,
                                               phase.elapsed_offset_ms));
    if (down) reporters.push_back(spawn_reporter(executor, app.events, down, series(BOTH_DOWNLOAD_SERIES), start,
                                                 limit_ms, phase.elapsed_offset_ms));
    std::atomic<bool> stop{false};
    auto run_senders = [&]() -> asio::awaitable<JoinResult> {
        auto joined = co_await join_streams(std::move(senders));
        // The senders may all be finished early, after errors or because this end sends nothing.
        // Waiting for the deadline anyway keeps the sampler and reporters running for the full
        // time, which in a download is what gives the phase its length.
        co_await until(deadline);
        stop.store(true, std::memory_order_relaxed);
        if (up) up->stop.store(true, std::memory_order_relaxed);
        if (down) down->stop.store(true, std::memory_order_relaxed);
        co_return joined;
    };
    // A ranged group starts its reporters only when waited for: beside the streams, not after.
    auto report = [&]() -> asio::awaitable<bool> {
        auto reporting = asio::experimental::make_parallel_group(std::move(reporters));
        co_await reporting.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
        // The value itself means nothing. Asio's && drops operands that return void from its
        // result, so without it the binding below would have two elements instead of three.
        co_return true;
    };
    auto [joined, loaded, reported] =
        co_await (run_senders() && measure_loaded(app, slots, phase, source, stop) && report());
    Measured measured{std::nullopt, std::move(loaded)};
    // One surviving stream is enough to go on: with three of four failed the test still exchanges
    // results. With no senders there is no last_error, so a download passes through as well.
    if (joined.last_error && joined.succeeded == 0) measured.error = joined.last_error;
    co_return measured;
}

// Called once measure is over, so the senders have been joined and their bytes, packets and
// readings are final. Receiving slots are still being drained at that point, and their atomic byte
// count is read while receive_tcp runs.
TestResults own_results(const Slots& slots, const ClientPhase& phase) {
    TestResults results;
    bool sent_tcp = false;
    bool sent_any = false;
    for (const auto& slot : slots) {
        StreamResult stream;
        stream.id = slot->id;
        stream.bytes = slot->bytes.load(std::memory_order_relaxed);
        stream.packets = static_cast<std::int64_t>(slot->packets.load(std::memory_order_relaxed));
        stream.end_time = static_cast<double>(phase.duration_secs);
        if (slot->sending && slot->readings) {
            // The kernel's counter covers the connection's whole life, so the phase's share is the
            // difference: 2 at the start and 7 at the end gives 5.
            stream.retransmits = slot->readings->end.retransmitted_segments - slot->readings->start.retransmitted_segments;
            sent_tcp = true;
        }
        sent_any = sent_any || slot->sending;
        results.streams.push_back(stream);
    }
    // Three cases: 1 when a sending stream has TCP readings and so a retransmit count, 0 when this
    // end sent but has no such count, as with UDP, and -1 when it sent nothing.
    results.sender_has_retransmits = sent_tcp ? 1 : sent_any ? 0 : -1;
    return results;
}

// TEST_END, both sides' results, and the goodbye.
asio::awaitable<Result<TestResults>> exchange_results(tcp::socket& control, const Slots& slots,
                                                      const ClientPhase& phase, const ServerAddress& peer,
                                                      const ClientLimits& limits) {
    // The order is fixed by the protocol: announce the end, wait to be asked, send our results
    // before reading the server's, then wait for DISPLAY_RESULTS. Each step has its own limit, and
    // a failure before the goodbye fails the whole exchange.
    if (auto ended = co_await write_state(control, TEST_END, limits.result); !ended) co_return fail(ended.error());
    if (auto due = co_await expect_state(control, EXCHANGE_RESULTS, peer, limits.result); !due) co_return fail(due.error());
    const auto ours = serialize_results(own_results(slots, phase));
    if (auto sent = co_await write_json(control, ours, limits.result); !sent) co_return fail(sent.error());
    auto theirs = co_await read_json(control, limits.result);
    if (!theirs) co_return fail(fmt::format("The iperf3 server at {} sent no results: {}", peer.where(), theirs.error()));
    auto results = parse_results(*theirs);
    if (!results) co_return fail(fmt::format("The iperf3 server at {} sent results that do not parse: {}",
                                             peer.where(), results.error()));
    if (auto due = co_await expect_state(control, DISPLAY_RESULTS, peer, limits.result); !due) co_return fail(due.error());
    // The server has all it needs; its goodbye failing changes no figure. Its closing the control
    // connection says it has put this test away: a next test sooner would find it busy.
    if (auto done = co_await write_state(control, IPERF_DONE, limits.result); done) {
        // One byte of room is enough, as the read is only there to notice the close. Whatever ends
        // it, the close, an error or the limit, is ignored.
        std::array<std::uint8_t, 1> rest{};
        (void)co_await core::within(control.async_read_some(asio::buffer(rest), tuple_awaitable), limits.result);
    }
    co_return std::move(*results);
}

// iperf3 3.12 closes its listening socket after each test and opens a new one: right after a
// test, the previous phase's included, a connection is refused, or taken into the old socket's
// queue and closed unanswered. Either is tried again for a moment.
constexpr auto REOPEN_WAIT = std::chrono::seconds(1);
// At least this pause lies between two tries, so at most about fifty fit into the one second of
// REOPEN_WAIT.
constexpr auto REOPEN_RETRY = std::chrono::milliseconds(20);

// first_state may hold an error even though the socket connected; it is passed on so that
// check_state puts it into words with the server's address.
struct OpenedControl {
    tcp::socket socket;
    Result<State> first_state;
};

// Connects, sends the cookie and reads the server's first state.
asio::awaitable<Result<OpenedControl>> open_control(const ServerAddress& peer, const Cookie& cookie, Limit limit) {
    const auto executor = co_await asio::this_coro::executor;
    // This bounds when a new try may follow, not how long a try takes. One begun just before it
    // still has the full limit for connecting, for sending the cookie and for reading the state.
    const auto give_up = Clock::now() + REOPEN_WAIT;
    for (;;) {
        // Every try needs a fresh socket, because one that was refused or closed by the server is
        // of no further use.
        tcp::socket control(executor);
        auto connected = co_await core::within(connect_to_peer(control, peer.ip, peer.port), limit);
        if (!connected) co_return fail(fmt::format("iperf3 connect to {} timed out", peer.where()));
        // There are two layers here: an empty result is a timeout, and otherwise it holds the
        // connect's error code. Only a refusal is tried again; a timeout or another error, such as
        // an unreachable host, ends the attempts at once.
        const bool refused = *connected == asio::error::connection_refused;
        if (*connected && (!refused || Clock::now() >= give_up))
            co_return fail(fmt::format("iperf3 connect failed: {}", connected->message()));
        if (!*connected) {
            boost::system::error_code ignored;
            // The control connection carries short messages in turns, and Nagle's algorithm could
            // hold such a write back. Failing to set the option only costs time, so the error is
            // dropped.
            control.set_option(tcp::no_delay(true), ignored);
            Result<State> state = fail("the cookie could not be sent");
            if (auto sent = co_await write_bytes(control, cookie, limit); sent) state = co_await read_state(control, limit);
            else state = fail(sent.error());
            // Any state that was read ends the loop, a busy refusal included, since the server did
            // answer. A missing answer counts as the old listening socket until give_up, after
            // which the error is returned in first_state.
            if (state || Clock::now() >= give_up) co_return OpenedControl{std::move(control), std::move(state)};
        }
        asio::steady_timer pause(executor, REOPEN_RETRY);
        co_await pause.async_wait(tuple_awaitable);
    }
}

TestParameters parameters_of(const ClientPhase& phase) {
    TestParameters parameters;
    parameters.protocol = phase.protocol;
    parameters.time_secs = phase.duration_secs;
    parameters.parallel = phase.protocol == Protocol::Udp ? 1 : phase.streams;
    // The wire has a flag for each mode, and bidirectional wins: reverse is sent only when the
    // server alone is to transmit.
    parameters.reverse = phase.reverse && !phase.bidirectional;
    parameters.bidirectional = phase.bidirectional;
    if (phase.protocol == Protocol::Udp) {
        parameters.block_length = UDP_BLOCK_SIZE;
        parameters.bandwidth = phase.udp_rate_bps;
        parameters.udp_counters_64bit = true;
    } else {
        parameters.block_length = core::TRANSFER_BUFFER_SIZE;
    }
    // The server's text is requested for UDP only, where out_of_order_in_text can take a count
    // from it.
    parameters.get_server_output = phase.protocol == Protocol::Udp;
    parameters.client_version = std::string(core::APP_VERSION);
    return parameters;
}

}  // namespace

std::string busy_text(std::string_view host, std::uint16_t port) {
    return fmt::format("The iperf3 server at {} is busy running a test", core::host_port_text(host, port));
}

// Index 0 gives 1, index 1 gives 3 and index 2 gives 4, so 2 is never used. The server numbers its
// streams the same way, which is what lets its results be matched by id.
std::int64_t stream_id(std::size_t index) { return index == 0 ? 1 : static_cast<std::int64_t>(index) + 2; }

// Each match overwrites the count instead of adding to it, so a text reporting 2 and later 5 gives
// 5.
std::int64_t out_of_order_in_text(std::string_view text) {
    constexpr std::string_view words = " datagrams received out-of-order";
    std::int64_t last = 0;
    for (auto at = text.find(words); at != std::string_view::npos; at = text.find(words, at + words.size())) {
        // The search words begin with the space, so the match sits just past the number's last
        // digit. Walking back over digits from there finds its start: for "12 datagrams received
        // out-of-order" the slice is "12".
        auto first = at;
        while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9') --first;
        std::int64_t count = 0;
        const auto digits = text.substr(first, at - first);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        // Words without a number before them, or with one too large for 64 bits, are skipped and
        // the earlier count stands.
        if (!digits.empty() && error == std::errc{} && end == digits.data() + digits.size()) last = count;
    }
    return last;
}

// Runs the phase in protocol order: control connection, parameters, data streams, the measured
// time, results, then the figures. The arguments are taken by value so that they live in the
// coroutine's frame across its suspensions.
asio::awaitable<Result<ClientPhaseOutcome>> run_client_phase(AppHandle app, std::string ip, std::uint16_t port,
                                                             ClientPhase phase, LoadedSource source,
                                                             ClientLimits limits) {
    const ServerAddress peer{std::move(ip), port};
    // One cookie serves every try of the control connection and every TCP data connection, as it
    // is what ties them to the same test for the server.
    const auto cookie = make_cookie();
    auto opened = co_await open_control(peer, cookie, limits.handshake);
    if (!opened) co_return fail(opened.error());
    tcp::socket control = std::move(opened->socket);
    if (auto due = co_await check_state(control, std::move(opened->first_state), PARAM_EXCHANGE, peer, limits.handshake);
        !due)
        co_return fail(due.error());
    const auto parameters = parameters_of(phase);
    if (auto sent = co_await write_json(control, serialize_parameters(parameters), limits.handshake); !sent)
        co_return fail(sent.error());
    if (auto due = co_await expect_state(control, CREATE_STREAMS, peer, limits.handshake); !due) co_return fail(due.error());
    auto slots = co_await open_streams(app, peer, phase, cookie, limits.handshake);
    if (!slots) co_return fail(slots.error());
    if (auto due = co_await expect_state(control, TEST_START, peer, limits.handshake); !due) co_return fail(due.error());
    if (auto due = co_await expect_state(control, TEST_RUNNING, peer, limits.handshake); !due) co_return fail(due.error());

    ClientPhaseOutcome outcome;
    // Before any payload: the round trips of the exchange so far are the idle path's.
    outcome.control_idle = tcp_reading(control);
    emit_quietly(app.events, EVENT_TEST_PHASE, Json(phase.phase));
    // The clock starts only after TEST_RUNNING, so the handshake and the opening of streams are
    // not part of the measured time. Senders, receivers and reporters all share this start or its
    // deadline.
    const auto start = Clock::now();
    const auto deadline = start + clock_seconds(phase.duration_secs);
    const bool sends = !phase.reverse || phase.bidirectional;
    const bool receives = phase.reverse || phase.bidirectional;
    auto up = sends ? std::make_shared<PhaseShared>() : nullptr;
    auto down = receives ? std::make_shared<PhaseShared>() : nullptr;

    // The receivers are started here and not in measure because they must outlast it: they go on
    // draining their connections while the results are exchanged.
    std::vector<StreamTask> receivers;
    for (auto& slot : *slots)
        if (!slot->sending) receivers.push_back(spawn_deferred(slot->lane, receive_tcp(*slot, deadline, down)));

    // Stays empty until drive fills it. Both of its branches do so before returning, which is why
    // it can be dereferenced without a check once the join below is over.
    std::optional<Result<TestResults>> server;
    auto drive = [&]() -> asio::awaitable<void> {
        auto measured = co_await measure(app, *slots, phase, source, parameters, start, deadline, up, down);
        outcome.loaded = std::move(measured.loaded);
        // Taken before the results exchange, so waiting for the server does not count. It does
        // include the short time the sampler and reporters need to wind down after the deadline.
        outcome.elapsed_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        // The option can only be read from an open socket, so this has to come before the streams
        // are closed.
        outcome.receive_mss = receive_mss(*slots);
        if (measured.error) server.emplace(fail(*measured.error));
        else server.emplace(co_await exchange_results(control, *slots, phase, peer, limits));
        // Closing ends the receivers' pending reads; without it a server that leaves its
        // connections open would keep the join below waiting. It runs on each slot's lane because
        // receive_tcp is using the socket there.
        for (auto& slot : *slots)
            if (!slot->sending) co_await run_on(slot->lane, close_stream(*slot));
    };
    // drive returns void, so && yields the receivers' join result alone. Neither side can be
    // awaited first: the receivers wait for drive's close, and the exchange needs them to keep
    // draining.
    auto received = co_await (join_streams(std::move(receivers)) && drive());
    if (!*server) co_return fail(server->error());
    // As with the senders, the phase fails only if every receiving stream did.
    if (receives && received.succeeded == 0 && received.last_error) co_return fail(*received.last_error);

    const double seconds = static_cast<double>(clock_seconds(phase.duration_secs).count());
    std::uint64_t sent_bytes = 0, received_bytes = 0;
    for (const auto& slot : *slots) {
        const auto bytes = slot->bytes.load(std::memory_order_relaxed);
        if (slot->sending) sent_bytes += bytes;
        else received_bytes += bytes;
        if (slot->readings) outcome.sender_readings.push_back(*slot->readings);
    }
    // What arrived at the server, over the time the server counted it, is the upload's rate (the
    // receiver's figure, as iperf3 itself reports it); what was only sent is the fallback.
    std::uint64_t server_received = 0;
    double server_seconds = 0;
    for (const auto& stream : (*server)->streams) {
        // A server stream is one it sent on when its id belongs to a slot this end received on.
        // Its bytes must not be added to the upload: with ids 1 and 3 sending and 4 and 5
        // receiving, only the first two are summed.
        const bool server_sent = std::any_of(slots->begin(), slots->end(), [&](const auto& slot) {
            return slot->id == stream.id && !slot->sending;
        });
        if (server_sent) {
            outcome.server_sent_ids.push_back(stream.id);
        } else {
            server_received += stream.bytes;
            // The streams run side by side, so the longest of their times is the divisor, not
            // their sum.
            server_seconds = std::max(server_seconds, stream.end_time - stream.start_time);
        }
    }
    if (sends) {
        const auto bytes = server_received > 0 ? server_received : sent_bytes;
        // A time far from the phase's own is not the server's count of it.
        const bool server_timed = server_received > 0 && std::isfinite(server_seconds) &&
                                  server_seconds >= seconds / 2 && server_seconds <= seconds * 2;
        // For a phase of 10 s a server time from 5 to 20 s is used as the divisor; 0, 60 or an
        // infinite value falls back to the 10 s. The fallback to sent bytes also uses the phase's
        // own time.
        outcome.sent = DirectionTally{bytes, mbps(bytes, server_timed ? server_seconds : seconds)};
    }
    // This end counted these bytes up to its own deadline, so the phase's length is the right
    // divisor and the server's time plays no part.
    if (receives) outcome.received = DirectionTally{received_bytes, mbps(received_bytes, seconds)};
    outcome.server = std::move(**server);
    log().info("iperf3 {} against {}: {} sent, {} received", phase.phase, peer.where(), sent_bytes, received_bytes);
    co_return outcome;
}

}  // namespace tavrolin::app::iperf3
