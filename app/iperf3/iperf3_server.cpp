/*
 * Serves iperf3 clients over TCP and UDP, one test at a time. A TCP connection is sorted by its
 * cookie: the running test's cookie makes it a data stream, a new one makes it the control
 * connection of a new test, or gets it turned away while the machine is busy. conduct_test leads
 * the control connection through parameters, streams, data and results, while the accept and
 * datagram loops add streams to the same session through `current` and wake it by cancelling
 * `streams_ready`. The session's phase decides what an arriving connection or datagram may do.
 * This shared state has no lock, so the loops and connections must not run at the same time on
 * different threads.
 */
#include "app/iperf3/iperf3_server.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "app/iperf3/data_streams.hpp"
#include "app/iperf3/parameter_check.hpp"
#include "app/iperf3/session_results.hpp"
#include "app/iperf3/test_session.hpp"
#include "app/iperf3/wire.hpp"
#include "core/address_text.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"
#include "core/server.hpp"

namespace tavrolin::app::iperf3 {
namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

spdlog::logger& log() {
    static auto logger = module_logger("iperf3");
    return *logger;
}

// Room for a UDP test's bursts while the lane serves the test's other streams.
constexpr int UDP_RECEIVE_BUFFER = 4 * 1024 * 1024;
// The largest datagram a UDP socket can hand over.
constexpr std::size_t MAX_DATAGRAM = 65536;
// Datagrams taken from a socket in one go before the lane's other work runs again.
constexpr int DATAGRAMS_PER_WAKE = 256;
// The control connection waits on its own: the streams' watchdog bounds the running test.
constexpr auto WHOLE_TEST_LIMIT = std::chrono::hours(48);

// Shared by the listener loops and the connections, which keep it alive through shared pointers.
// `occupied` covers more time than `current`: while a client's parameters are still being read
// there is no session yet, but a second client has to be turned away all the same.
struct ServerContext {
    Iperf3ServerSetup setup;
    std::optional<udp::socket> udp4;
    std::optional<udp::socket> udp6;
    std::shared_ptr<TestSession> current;  // the one test being served, once its parameters came
    bool occupied = false;                 // a client's test is under way, from its cookie on
};

// How a test ended: its counter, and for the log why it did not complete.
struct Ending {
    Outcome outcome;
    std::string reason;
};

// Running totals since the process began, so only the difference between two readings says
// anything.
struct CpuReading {
    Clock::time_point wall;
    double user_secs = 0;
    double system_secs = 0;
};

CpuReading read_cpu() {
    // Covers the whole process, so work outside the test is counted too. Zeroed first, so a failed
    // call reads as no CPU time.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {Clock::now(), secs(usage.ru_utime), secs(usage.ru_stime)};
}

// Percent of one core: 2 s of user time within 10 s is 20, and several busy threads can go above
// 100. Readings with no time between them give an empty share instead of a division by zero.
CpuShare cpu_share(const CpuReading& from, const CpuReading& to) {
    const double wall = std::chrono::duration<double>(to.wall - from.wall).count();
    if (wall <= 0) return {};
    const double user = 100 * (to.user_secs - from.user_secs) / wall;
    const double system = 100 * (to.system_secs - from.system_secs) / wall;
    return {user + system, user, system};
}

ProtocolLabel label_of(Protocol protocol) { return protocol == Protocol::Udp ? ProtocolLabel::Udp : ProtocolLabel::Tcp; }

std::string_view direction_of(const TestParameters& parameters) {
    // Checked first, because the direction flag says nothing more once data flows both ways. The
    // words are from the client's side: in reverse this machine sends, which is the client's
    // download.
    if (parameters.bidirectional) return "both directions";
    return parameters.reverse ? "download" : "upload";
}

asio::awaitable<void> send_server_error(tcp::socket& control, std::int32_t error, std::int32_t system_errno,
                                        Limit limit) {
    (void)co_await write_bytes(control, server_error_bytes(error, system_errno), limit);
}

// Null when no socket of the client's address family could be bound, which conduct_test turns into
// a refusal.
udp::socket* udp_socket_for(ServerContext& context, const asio::ip::address& client) {
    auto& socket = client.is_v4() ? context.udp4 : context.udp6;
    return socket ? &*socket : nullptr;
}

// Ends when the test has moved nothing for the stall limit, or has run past its own time by as
// much; the client's TEST_END normally comes first.
asio::awaitable<std::string> watch_running_test(const TestSession& session, Limit stall_limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Expects `started` and `last_progress` to be set already, since both limits are counted from
    // them.
    const auto& parameters = session.parameters;
    // Looks ten times per stall limit but not more often than every 10 ms. With a limit of 30 s it
    // looks every 3 s, so a stall is noticed up to 3 s late.
    const auto step = std::max<Limit>(stall_limit / 10, std::chrono::milliseconds(10));
    std::optional<Clock::time_point> overdue;
    // A test without a set time has no end to overrun, so only the stall check applies. With 3 s
    // omitted, 10 s measured and a limit of 30 s, the test is overdue 43 s after its start.
    if (parameters.time_secs)
        overdue = session.started + std::chrono::seconds(parameters.omit_secs + parameters.time_secs) + stall_limit;
    for (;;) {
        timer.expires_after(step);
        (void)co_await timer.async_wait(tuple_awaitable);
        const auto now = Clock::now();
        if (now - session.last_progress >= stall_limit)
            co_return fmt::format("nothing moved for {} s", std::chrono::duration<double>(stall_limit).count());
        if (overdue && now >= *overdue) co_return "the test ran past its time";
    }
}

// The client's next state byte while the test runs, or why none came.
struct ControlWord {
    std::optional<State> state;
    std::string error;
};

asio::awaitable<ControlWord> next_control_word(tcp::socket& control) {
    auto state = co_await read_state(control, WHOLE_TEST_LIMIT);
    if (!state) co_return ControlWord{std::nullopt, state.error()};
    co_return ControlWord{*state, {}};
}

asio::awaitable<std::optional<Ending>> await_streams(TestSession& session, Limit limit) {
    // The timer serves as a signal: the arrival of the last stream cancels it, and running out
    // means some are missing. Streams may all have come before this point, and then the wait has
    // to be skipped, because the cancel has already happened and would not be seen.
    if (!session.all_streams_here()) {
        session.streams_ready.expires_after(limit);
        (void)co_await session.streams_ready.async_wait(tuple_awaitable);
    }
    // The streams are counted again because the wait's own result is not looked at.
    if (!session.all_streams_here())
        co_return Ending{Outcome::Failed, fmt::format("{} of {} data streams arrived", session.streams.size(),
                                                      session.expected_streams())};
    co_return std::nullopt;
}

// From TEST_RUNNING to the client's TEST_END.
asio::awaitable<std::optional<Ending>> run_data_phase(const std::shared_ptr<TestSession>& session, tcp::socket& control,
                                                      Limit limit) {
    // Whichever finishes first cancels the other. Index 0 is a word from the client or a broken
    // connection, index 1 is the watchdog's reason.
    auto outcome = co_await (next_control_word(control) || watch_running_test(*session, limit));
    // Done before the outcome is looked at, so the streams stop the same way however the test
    // ended.
    stop_streams(*session);
    // Waits until the coroutines are gone, so that the figures are read and the sockets closed
    // with nobody still using them. With no workers the wait is skipped, as nobody would be left
    // to end it.
    if (session->workers > 0) (void)co_await session->workers_done.async_wait(tuple_awaitable);
    if (outcome.index() == 1) co_return Ending{Outcome::Failed, std::get<1>(outcome)};
    const auto& state = std::get<0>(outcome).state;
    if (!state) co_return Ending{Outcome::Failed, "control connection: " + std::get<0>(outcome).error};
    if (*state == CLIENT_TERMINATE) co_return Ending{Outcome::Failed, "the client ended the test early"};
    if (*state != TEST_END) {
        co_await send_server_error(control, ERROR_UNKNOWN_MESSAGE, 0, limit);
        co_return Ending{Outcome::Failed, fmt::format("unexpected state {} while running", int(*state))};
    }
    co_return std::nullopt;
}

asio::awaitable<std::optional<Ending>> exchange_results(TestSession& session, tcp::socket& control, Limit limit,
                                                        const CpuShare& cpu) {
    // The order is fixed by the protocol: this state asks for the client's results, ours follow,
    // and DISPLAY_RESULTS comes after both.
    if (auto sent = co_await write_state(control, EXCHANGE_RESULTS, limit); !sent)
        co_return Ending{Outcome::Failed, "control connection: " + sent.error()};
    auto theirs = co_await read_json(control, limit);
    if (theirs) {
        // A reply that arrived but does not parse is folded into the read error, so both are
        // answered and logged the same way. The client's figures are checked but not used further.
        if (auto parsed = parse_results(*theirs); !parsed) theirs = fail(parsed.error());
    }
    if (!theirs) {
        co_await send_server_error(control, ERROR_RECEIVE_RESULTS, 0, limit);
        co_return Ending{Outcome::Failed, "the client's results: " + theirs.error()};
    }
    auto ours = server_results(session, cpu);
    // Built from the finished results, so the text and the figures sent beside it agree; it has to
    // be added before they are serialized.
    if (session.parameters.get_server_output) ours.server_output_text = server_output_text(session, ours);
    if (auto sent = co_await write_json(control, serialize_results(ours), limit); !sent)
        co_return Ending{Outcome::Failed, "control connection: " + sent.error()};
    if (auto sent = co_await write_state(control, DISPLAY_RESULTS, limit); !sent)
        co_return Ending{Outcome::Failed, "control connection: " + sent.error()};
    // The client answers IPERF_DONE and closes; either way the test is over.
    (void)co_await read_state(control, limit);
    log().info("iperf3 {} test from {}, {}, {} stream{}: {}",
               session.parameters.protocol == Protocol::Udp ? "UDP" : "TCP", core::address_text(session.client),
               direction_of(session.parameters), session.parameters.parallel,
               session.parameters.parallel == 1 ? "" : "s", rates_text(session, ours));
    co_return std::nullopt;
}

// The whole test after the client's cookie: parameters, streams, data, results.
asio::awaitable<Ending> conduct_test(ServerContext& context, tcp::socket& control, const Cookie& cookie,
                                     core::AdmissionTicket& ticket, ProtocolLabel& protocol) {
    const auto limit = context.setup.stall_limit;
    boost::system::error_code ignored;
    // Kept for the whole test: later TCP connections and UDP datagrams may join only from this
    // same address.
    const auto client = control.remote_endpoint(ignored).address();
    if (auto sent = co_await write_state(control, PARAM_EXCHANGE, limit); !sent)
        co_return Ending{Outcome::Failed, "control connection: " + sent.error()};
    auto text = co_await read_json(control, limit);
    std::optional<TestParameters> parameters;
    if (text) {
        // A parse error replaces the text, so the branch below has one place to find the reason,
        // whether reading or parsing failed.
        if (auto parsed = parse_parameters(*text)) parameters = std::move(*parsed); else text = fail(parsed.error());
    }
    if (!parameters) {
        co_await send_server_error(control, ERROR_RECEIVE_PARAMS, 0, limit);
        co_return Ending{Outcome::Failed, "parameters: " + text.error()};
    }
    // Handed back to the caller as soon as it is known, so that a refused or failed test is
    // counted under its protocol instead of as unknown.
    protocol = label_of(parameters->protocol);
    // Decided before a session exists, so a refused client never gets as far as opening streams.
    auto refusal = refusal_for(*parameters);
    if (!refusal && parameters->protocol == Protocol::Udp && !udp_socket_for(context, client))
        refusal = Refusal{ERROR_NOT_IMPLEMENTED, "UDP is not available on this machine's port"};
    if (refusal) {
        co_await send_server_error(control, refusal->error, 0, limit);
        co_return Ending{Outcome::Refused, refusal->reason};
    }

    auto session = std::make_shared<TestSession>(control.get_executor(), cookie, std::move(*parameters));
    session->client = client;
    session->counters = context.setup.counters;
    // Published before CREATE_STREAMS is written, because the client may connect as soon as it
    // reads that state and its streams are matched against `current`.
    context.current = session;
    // From here the client's address runs a test: its UDP datagrams are let in.
    ticket.set_stage(core::ConnectionStage::Testing);
    // Cleans up on every way out below, exceptions and cancellation included: stops coroutines
    // still running, closes the sockets and takes the session out of `current`. Closing twice does
    // no harm, so the normal path may close earlier. The session itself lasts until its last
    // coroutine lets go of it.
    struct Release {
        ServerContext& context;
        std::shared_ptr<TestSession> session;
        ~Release() {
            if (!session->stopping()) stop_streams(*session);
            close_streams(*session);
            if (context.current == session) context.current.reset();
        }
    } release{context, session};

    if (auto sent = co_await write_state(control, CREATE_STREAMS, limit); !sent)
        co_return Ending{Outcome::Failed, "control connection: " + sent.error()};
    if (auto missing = co_await await_streams(*session, limit)) {
        co_await send_server_error(control, ERROR_STREAM_ACCEPT, 0, limit);
        co_return std::move(*missing);
    }
    // Looked at only once all streams are here, because the options are applied as each one joins.
    // The client is sent the error code together with the system's errno.
    if (const auto& error = session->stream_setup_error) {
        co_await send_server_error(control, error->first, error->second, limit);
        co_return Ending{Outcome::Refused, fmt::format("a stream option was refused: {}", std::strerror(error->second))};
    }
    for (const State state : {TEST_START, TEST_RUNNING}) {
        if (auto sent = co_await write_state(control, state, limit); !sent)
            co_return Ending{Outcome::Failed, "control connection: " + sent.error()};
    }
    // Set only after TEST_RUNNING has been written. From here on late connections are no longer
    // taken as streams, and received datagrams are counted.
    session->phase = Phase::Running;
    // Has to come before start_streams, whose senders pace themselves from `started`. Setting
    // `last_progress` as well keeps the time spent on setup from counting as a stall.
    session->started = session->last_progress = Clock::now();
    session->omit_end = session->started + std::chrono::seconds(session->parameters.omit_secs);
    const auto cpu_before = read_cpu();
    start_streams(session);
    if (auto ended = co_await run_data_phase(session, control, limit)) co_return std::move(*ended);
    // Has to come before the sockets are closed, as the kernel's counts go with them.
    read_stream_figures(*session);
    // Closed before the results, as iperf3's own server does: a client reading a whole block with a
    // blocking read would otherwise wait for the rest of one cut short at TEST_END.
    close_streams(*session);
    // The second CPU reading is taken while the arguments are evaluated, so the share covers the
    // data phase but not the exchange of results.
    if (auto ended = co_await exchange_results(*session, control, limit, cpu_share(cpu_before, read_cpu())))
        co_return std::move(*ended);
    co_return Ending{Outcome::Completed, {}};
}

// A TCP connection whose cookie names the test that waits for its streams. It gives its admission
// back: the test's control connection holds the client's share for the whole test, whose streams
// its parameters bound (up to 256, more than one address's share could ever hold).
void join_test(TestSession& session, tcp::socket socket, std::shared_ptr<core::AdmissionTicket> ticket) {
    ticket->detach();
    ticket.reset();
    auto& stream = session.add_stream();
    stream.tcp.emplace(std::move(socket));
    apply_stream_options(session, *stream.tcp);
    // Wakes await_streams once the last expected stream has joined.
    if (session.all_streams_here()) session.streams_ready.cancel();
}

void count(ServerContext& context, ProtocolLabel protocol, Outcome outcome) {
    if (context.setup.counters) context.setup.counters->count_test(protocol, outcome);
}

// `hold` keeps the machine for this test until it ends here.
asio::awaitable<void> serve_control(std::shared_ptr<ServerContext> context, tcp::socket& control, const Cookie& cookie,
                                    core::AdmissionTicket& ticket, [[maybe_unused]] MachineHold hold) {
    ticket.set_stage(core::ConnectionStage::Serving);
    // Stays this way when the client fails before its parameters are understood.
    ProtocolLabel protocol = ProtocolLabel::Unknown;
    const auto ending = co_await conduct_test(*context, control, cookie, ticket, protocol);
    count(*context, protocol, ending.outcome);
    boost::system::error_code ignored;
    const auto client = core::address_text(control.remote_endpoint(ignored).address());
    if (ending.outcome == Outcome::Refused) log().info("iperf3 test from {} refused: {}", client, ending.reason);
    if (ending.outcome == Outcome::Failed) log().info("iperf3 test from {} ended: {}", client, ending.reason);
}

asio::awaitable<void> handle_connection(std::shared_ptr<ServerContext> context, tcp::socket socket,
                                        std::shared_ptr<core::AdmissionTicket> ticket) {
    if (!ticket->attach(socket)) co_return;
    const auto& setup = context->setup;
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto peer = core::endpoint_text(socket.remote_endpoint(ignored));
    Cookie cookie{};
    // Asked before anything is read; a server that is not answering closes the connection without
    // a word. With no such function set it always answers.
    if (setup.answering && !setup.answering()) {
        ticket->detach();
        co_return;
    }
    // The limit keeps a client that connects and stays silent from holding its place for good.
    if (auto read = co_await read_exact(socket, cookie, setup.stall_limit); !read) {
        log().debug("iperf3 connection from {} closed before its cookie: {}", peer, read.error());
        ticket->detach();
        co_return;
    }
    if (!is_valid_cookie(cookie)) {
        log().debug("iperf3 connection from {} sent no cookie", peer);
        co_await send_server_error(socket, ERROR_RECEIVE_COOKIE, 0, setup.stall_limit);
        count(*context, ProtocolLabel::Unknown, Outcome::Failed);
        ticket->detach();
        co_return;
    }
    // Copies the shared pointer, so the session stays valid here even if the test ends meanwhile.
    if (const auto current = context->current; current && current->cookie == cookie) {
        // A stream is taken only while streams are being created, for a TCP test that still lacks
        // some, and from the address that started the test. The cookie alone is not enough.
        if (current->phase == Phase::CreatingStreams && current->parameters.protocol != Protocol::Udp &&
            !current->all_streams_here() && socket.remote_endpoint(ignored).address() == current->client) {
            // Socket and ticket are moved away here, so nothing may touch them afterwards.
            join_test(*current, std::move(socket), std::move(ticket));
            co_return;
        }
        ticket->detach();
        co_return;  // a stream too many, or too late
    }
    MachineHold hold;
    // The machine is asked for only when this server is free itself. An empty hold means it was
    // not granted, and the client gets the same answer as when a test is running here.
    if (!context->occupied && setup.take_machine) hold = setup.take_machine();
    if (context->occupied || !hold) {
        log().debug("iperf3 client {} turned away: this machine is busy with another test", peer);
        (void)co_await write_state(socket, ACCESS_DENIED, setup.stall_limit);
        count(*context, ProtocolLabel::Unknown, Outcome::Busy);
        ticket->detach();
        co_return;
    }
    // Nothing suspends between the check above and this line, so two clients arriving together
    // cannot both find the server free.
    context->occupied = true;
    // Frees the server when this coroutine ends in any way, an exception included; otherwise every
    // later client would be told it is busy.
    struct Vacate {
        bool& occupied;
        ~Vacate() { occupied = false; }
    } vacate{context->occupied};
    co_await serve_control(context, socket, cookie, *ticket, std::move(hold));
    ticket->detach();
}

asio::awaitable<void> accept_loop(std::shared_ptr<ServerContext> context, std::optional<tcp::acceptor> listener) {
    if (!listener) co_return;
    auto& acceptor = *listener;
    const auto executor = acceptor.get_executor();
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(tuple_awaitable);
        // Cancellation ends the loop, while other errors are logged and accepting goes on.
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            log().error("iperf3 accept error: {}", ec.message());
            continue;
        }
        boost::system::error_code gone;
        const auto client = socket.remote_endpoint(gone).address();
        // The client left between the accept and this point, so there is no address to admit it
        // by.
        if (gone) continue;
        auto ticket = context->setup.admission->admit(client, executor);
        if (!ticket) continue;  // every slot is busy with something that must not be closed
        // Runs on its own, because the loop has to keep accepting while a test is under way: that
        // test's data connections arrive here too.
        asio::co_spawn(executor, handle_connection(context, std::move(socket), std::move(ticket)), asio::detached);
    }
}

void on_datagram(ServerContext& context, udp::socket& socket, std::span<const std::uint8_t> datagram,
                 const udp::endpoint& from) {
    const auto& session = context.current;
    if (!session || session->parameters.protocol != Protocol::Udp) return;
    boost::system::error_code ignored;
    // A known sender is handled first. While streams are being created its greeting is answered
    // again, since the first reply may have been lost, but no second stream is added. While the
    // test runs, its datagrams count only if this end is receiving on that stream.
    if (auto* stream = session->udp_stream_from(from)) {
        if (session->phase == Phase::Running && !stream->sends) {
            count_received_datagram(*session, *stream, datagram, Clock::now());
        } else if (session->phase == Phase::CreatingStreams) {
            if (const auto reply = udp_connect_reply(datagram)) socket.send_to(asio::buffer(*reply), from, 0, ignored);
        }
        return;
    }
    if (session->phase != Phase::CreatingStreams || session->all_streams_here()) return;
    // Both the session's address and the admission's view have to agree before a stranger's
    // datagram can open a stream.
    if (from.address() != session->client || !context.setup.admission->runs_test_from(from.address())) return;
    const auto reply = udp_connect_reply(datagram);
    // Anything other than a greeting is dropped without an answer and takes no stream's place.
    if (!reply) return;
    auto& stream = session->add_stream();
    // Borrowed, not owned: the socket lives in the context and is shared by the UDP streams of its
    // address family.
    stream.udp = &socket;
    // The sender's address and port are what later datagrams are matched by.
    stream.peer = from;
    socket.send_to(asio::buffer(*reply), from, 0, ignored);
    if (session->all_streams_here()) session->streams_ready.cancel();
}

// `bound` refers into the context, which the shared pointer keeps alive for as long as the loop
// runs.
asio::awaitable<void> receive_datagrams(std::shared_ptr<ServerContext> context, std::optional<udp::socket>& bound) {
    if (!bound) co_return;
    auto& socket = *bound;
    // Allocated once: the receive path of every UDP test reads into it.
    std::vector<std::uint8_t> buffer(MAX_DATAGRAM);
    for (;;) {
        auto [ec] = co_await socket.async_wait(udp::socket::wait_read, tuple_awaitable);
        if (ec) co_return;
        // Bounded so that a flood cannot hold the lane. If datagrams are left after 256, the next
        // wait completes at once, but other work gets its turn in between.
        for (int i = 0; i < DATAGRAMS_PER_WAKE; ++i) {
            udp::endpoint from;
            boost::system::error_code received;
            const auto length = socket.receive_from(asio::buffer(buffer), from, 0, received);
            if (received == asio::error::would_block) break;
            // An error here can belong to an earlier send that was refused, so it says nothing
            // about the datagrams still waiting.
            if (received) continue;
            // The view is valid only during this call, as the next datagram overwrites the buffer.
            on_datagram(*context, socket, {buffer.data(), length}, from);
        }
    }
}

Result<udp::socket> bind_udp(const asio::any_io_executor& executor, const udp::endpoint& endpoint) {
    boost::system::error_code ec;
    udp::socket socket(executor);
    if (socket.open(endpoint.protocol(), ec); ec) return fail(ec.message());
    // Without this an IPv6 socket could claim the port for IPv4 as well and collide with the
    // separate IPv4 socket.
    if (endpoint.address().is_v6())
        if (socket.set_option(asio::ip::v6_only(true), ec); ec) return fail(ec.message());
    // No address reuse: a port another program's UDP socket holds stays its own.
    if (socket.bind(endpoint, ec); ec) return fail(ec.message());
    // The receive loop reads until it is told that it would block, and the senders rely on a full
    // buffer returning an error; a blocking socket would halt the whole lane in both places.
    if (socket.non_blocking(true, ec); ec) return fail(ec.message());
    boost::system::error_code capped;  // the kernel may allow less; the default still works
    socket.set_option(udp::socket::receive_buffer_size(UDP_RECEIVE_BUFFER), capped);
    return socket;
}

}  // namespace

Result<BoundListeners> bind_iperf3_listeners(const asio::any_io_executor& executor, std::uint16_t port) {
    // The only listener that has to succeed. A missing IPv6 one is left out silently, and a failed
    // IPv4 UDP bind is passed on in `udp_error`, so the caller can still serve TCP tests.
    auto tcp4 = core::bind_listener(executor, tcp::endpoint(asio::ip::address_v4::any(), port));
    if (!tcp4) return fail(tcp4.error());
    BoundListeners bound{{std::move(*tcp4), std::nullopt, std::nullopt, std::nullopt}, std::nullopt};
    auto& listeners = bound.listeners;
    if (auto tcp6 = core::bind_listener(executor, tcp::endpoint(asio::ip::address_v6::any(), port)))
        listeners.tcp6.emplace(std::move(*tcp6));
    auto udp4 = bind_udp(executor, udp::endpoint(asio::ip::address_v4::any(), port));
    if (udp4)
        listeners.udp4.emplace(std::move(*udp4));
    else
        bound.udp_error = udp4.error();
    if (auto udp6 = bind_udp(executor, udp::endpoint(asio::ip::address_v6::any(), port)))
        listeners.udp6.emplace(std::move(*udp6));
    return bound;
}

asio::awaitable<void> serve_iperf3(Iperf3Listeners listeners, Iperf3ServerSetup setup) {
    auto context = std::make_shared<ServerContext>();
    context->setup = std::move(setup);
    // The UDP sockets go into the context rather than into their loops, because the streams of a
    // test point at them and send through them.
    context->udp4 = std::move(listeners.udp4);
    context->udp6 = std::move(listeners.udp6);
    // A missing listener's loop ends at once; cancelling the server ends the others.
    co_await (accept_loop(context, std::move(listeners.tcp4)) && accept_loop(context, std::move(listeners.tcp6)) &&
              receive_datagrams(context, context->udp4) && receive_datagrams(context, context->udp6));
}

}  // namespace tavrolin::app::iperf3
