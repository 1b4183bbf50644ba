// The only translation unit that includes Beast: it compiles slowly, keep it that way. It also
// serves the metrics endpoint of `serve`, which shares its HTTP helpers.
#include "faces/web/web_face.hpp"
#include "faces/web/metrics_endpoint.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "app/commands/command_call.hpp"
#include "app/monitoring/monitor_metrics.hpp"
#include "faces/assets/embedded_assets.hpp"
#include "faces/web/web_envelope.hpp"
#include "faces/web/web_guard.hpp"
#include "faces/web/http_answers.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"
#include "core/server.hpp"

namespace tavrolin::app::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A page that falls this far behind is dropped; it reconnects and asks again.
constexpr std::size_t MAX_QUEUED_FRAMES = 4096;
// 1,048,576 bytes for one message from a page; a longer one fails the read, which ends the
// session.
constexpr std::size_t MAX_FRAME_BYTES = 1 << 20;
// A body over 65,536 bytes fails the read in serve_connection, and the connection ends without an
// answer.
constexpr std::uint64_t MAX_REQUEST_BODY_BYTES = 64 * 1024;
// Set again before each request, so it spans the wait for the request, its reading and the writing
// of its answer.
constexpr auto REQUEST_TIME_LIMIT = std::chrono::seconds(30);

spdlog::logger& log() {
    static const auto logger = module_logger("shell");
    return *logger;
}

// One per web face, shared by the accept loop, the connections and the sessions. `dialogs` and
// `sessions` are plain references and must outlive all of them.
struct Context {
    AppHandle app;
    Dialogs& dialogs;
    WebSessions& sessions;
    std::string token;
    std::uint16_t port = 0;
};

using Socket = websocket::stream<beast::tcp_stream>;

// One page's WebSocket. read_loop starts calls and write_loop sends frames, both on the socket's
// executor. `queue_` and `closed_` have no lock and may be touched only there; other threads go
// through send(), which fills `inbox_` under its mutex and posts take_inbox() to move the frames
// over.
class BridgeSession final : public WebSessions::Member, public std::enable_shared_from_this<BridgeSession> {
public:
    BridgeSession(Socket socket, std::shared_ptr<Context> context)
        : socket_(std::move(socket)), wake_(socket_.get_executor()), context_(std::move(context)) {
        // The timer never expires by itself: a wait on it ends only when cancel() is called, which
        // makes it the wake signal for write_loop.
        wake_.expires_at(asio::steady_timer::time_point::max());
    }

    // Separate from the constructor because shared_from_this() needs an owning shared_ptr to exist
    // already. Each coroutine holds one, so the session lives until both have ended.
    void start() {
        asio::co_spawn(socket_.get_executor(), read_loop(shared_from_this()), asio::detached);
        asio::co_spawn(socket_.get_executor(), write_loop(shared_from_this()), asio::detached);
    }

    // Frames are taken in the order they are sent: a post made on the lane this session runs on
    // waits in that thread's own queue, where a frame posted from another lane could overtake it
    // (a test's progress arriving before its phase).
    void send(std::shared_ptr<const std::string> frame) override {
        {
            std::lock_guard lock(inbox_mutex_);
            inbox_.push_back(std::move(frame));
        }
        // Each send posts one take_inbox(). If two frames arrive before the first post runs, that
        // run takes both and the second finds an empty inbox.
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->take_inbox(); });
    }

private:
    void take_inbox() {
        std::deque<std::shared_ptr<const std::string>> arrived;
        {
            std::lock_guard lock(inbox_mutex_);
            // Swapping keeps the lock short: senders are not held up while the frames are queued.
            arrived.swap(inbox_);
        }
        for (auto& frame : arrived) enqueue(std::move(frame));
    }

    void enqueue(std::shared_ptr<const std::string> frame) {
        // Late frames, such as the answer to a call that outlived its page, are dropped here.
        if (closed_) return;
        // With 4096 frames waiting, the next one closes the connection. The frame being written
        // has already left the queue and is not counted.
        if (queue_.size() >= MAX_QUEUED_FRAMES) {
            log().warn("A page stopped reading its events; closing its connection");
            close();
            return;
        }
        queue_.push_back(std::move(frame));
        // Does nothing while write_loop is in the middle of a write; the loop looks at the queue
        // again before it waits, so the frame is still found.
        wake_.cancel();
    }

    void close() {
        // Set before the wake, so that write_loop sees it and ends. Closing the socket then fails
        // a pending read or write. A second call does no harm, since the close error is ignored.
        closed_ = true;
        wake_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(socket_).socket().close(ignored);
    }

    // Runs one call off the session's lane, so calls overlap; the answer comes back by send().
    void run_call(CommandFrame frame) {
        auto& context = *context_;
        // Holding `self` keeps the session alive until the call answers, even if the page has
        // left. The id is moved out here and the call below; they are separate members of the
        // frame.
        auto answer = [self = shared_from_this(), id = std::move(frame.id)](Result<Json> outcome) {
            auto reply = outcome ? answer_frame(id, *outcome) : error_frame(id, outcome.error());
            self->send(std::make_shared<const std::string>(std::move(reply)));
        };
        start_command_call(context.app, context.dialogs, std::move(frame.call), std::move(answer));
    }

    // Does not wait for a call to finish before reading the next frame, so answers may come back
    // in another order than the calls; the id pairs them. `self` is taken by value so that the
    // coroutine owns the session.
    static asio::awaitable<void> read_loop(std::shared_ptr<BridgeSession> self) {
        beast::flat_buffer buffer;
        for (;;) {
            auto [ec, size] = co_await self->socket_.async_read(buffer, tuple_awaitable);
            if (ec) break;
            if (!self->socket_.got_text()) {
                // The message is thrown away but the connection stays open. Without the consume,
                // the next read would append to these bytes.
                buffer.consume(buffer.size());
                self->enqueue(std::make_shared<const std::string>(
                    error_frame(nullptr, "Malformed frame: only text frames are understood")));
                continue;
            }
            auto parsed = parse_command_frame(beast::buffers_to_string(buffer.data()));
            // Emptied for the same reason as above: async_read adds to what the buffer already
            // holds.
            buffer.consume(buffer.size());
            if (auto* rejected = std::get_if<RejectedFrame>(&parsed))
                self->enqueue(std::make_shared<const std::string>(std::move(rejected->reply)));
            else
                self->run_call(std::get<CommandFrame>(std::move(parsed)));
        }
        log().debug("A page disconnected");
        // Also wakes write_loop, which would otherwise wait on and keep the session alive.
        self->close();
    }

    // The only place that writes messages, one after the other, because a WebSocket stream allows
    // a single write at a time.
    static asio::awaitable<void> write_loop(std::shared_ptr<BridgeSession> self) {
        while (!self->closed_) {
            if (self->queue_.empty()) {
                // The result is ignored: a wake arrives as a cancelled wait, and the loop then
                // checks `closed_` and the queue afresh.
                co_await self->wake_.async_wait(tuple_awaitable);
                continue;
            }
            // Moved into a local so that the bytes stay alive during the write, while enqueue()
            // may change the queue.
            auto frame = std::move(self->queue_.front());
            self->queue_.pop_front();
            self->socket_.text(true);
            auto [ec, size] = co_await self->socket_.async_write(asio::buffer(*frame), tuple_awaitable);
            // Ends the loop at its next check; frames still queued are not sent.
            if (ec) self->close();
        }
    }

    // Declared before `wake_`, whose constructor takes its executor from this socket.
    Socket socket_;
    asio::steady_timer wake_;
    std::shared_ptr<Context> context_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool closed_ = false;
    // Guards `inbox_` alone.
    std::mutex inbox_mutex_;
    std::deque<std::shared_ptr<const std::string>> inbox_;
};

// Marks the answer as plain text; the metrics pages replace the content type afterwards.
http::response<http::string_body> text_response(http::status status, unsigned version, bool keep_alive,
                                                std::string text) {
    return text_answer(status, version, Caching::revalidate, keep_alive, std::move(text));
}

// Takes the response by reference: callers keep it in a named local, never a temporary of the
// co_await expression (g++ 12 destroys those twice).
template <class Response>
asio::awaitable<bool> write_response(beast::tcp_stream& stream, Response& response) {
    auto [ec, size] = co_await http::async_write(stream, response, tuple_awaitable);
    // True only when the answer went out whole and the connection may carry another request; on
    // false the callers stop reading.
    co_return !ec && response.keep_alive();
}

// Answers GET and HEAD from the embedded files. The result tells serve_connection whether to read
// another request.
asio::awaitable<bool> serve_file(beast::tcp_stream& stream, const http::request<http::string_body>& request) {
    const bool keep_alive = request.keep_alive();
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        auto refusal = text_response(http::status::method_not_allowed, request.version(), keep_alive, "Method not allowed\n");
        co_return co_await write_response(stream, refusal);
    }
    const auto* file = find_embedded(target_path(request.target()));
    if (!file) {
        auto missing = text_response(http::status::not_found, request.version(), keep_alive, "Not found\n");
        co_return co_await write_response(stream, missing);
    }

    auto response = file_answer(*file, request.version(), Caching::revalidate, keep_alive);
    if (request.method() == http::verb::head) {
        // Copies only the headers of the full answer, so HEAD reports the same Content-Length as
        // GET but sends no body.
        http::response<http::empty_body> head{response.base()};
        co_return co_await write_response(stream, head);
    }
    co_return co_await write_response(stream, response);
}

asio::awaitable<void> open_bridge(beast::tcp_stream stream, http::request<http::string_body> request,
                                  std::shared_ptr<Context> context) {
    // Lifts the request time limit, which would otherwise still be running and cut the bridge; the
    // WebSocket timeouts set below take its place.
    beast::get_lowest_layer(stream).expires_never();
    Socket socket(std::move(stream));
    socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket.read_message_max(MAX_FRAME_BYTES);
    // The upgrade request has already been read, so it is handed over here instead of being read
    // from the socket.
    auto [ec] = co_await socket.async_accept(request, tuple_awaitable);
    if (ec) co_return;
    log().debug("A page connected");
    auto session = std::make_shared<BridgeSession>(std::move(socket), context);
    // Joined before it starts: a frame sent in between waits in the session until write_loop picks
    // it up.
    context->sessions.join(session);
    session->start();
}

// Both the token and the origin must pass. A request without an Origin header is passed on as an
// empty optional, distinct from an empty text, and is_allowed_origin decides about it.
bool bridge_request_allowed(const http::request<http::string_body>& request, const Context& context) {
    std::optional<std::string_view> origin;
    if (auto found = request.find(http::field::origin); found != request.end()) origin = found->value();
    return target_has_token(request.target(), context.token) && is_allowed_origin(origin, context.port);
}

asio::awaitable<void> serve_connection(beast::tcp_stream stream, std::shared_ptr<Context> context) {
    // Kept across requests, since a read may already have taken in the start of the next one. The
    // parser is made anew because it reads a single message.
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(MAX_REQUEST_BODY_BYTES);
        stream.expires_after(REQUEST_TIME_LIMIT);
        auto [ec, size] = co_await http::async_read(stream, buffer, parser, tuple_awaitable);
        if (ec) break;
        auto request = parser.release();
        const bool is_bridge = target_path(request.target()) == "/bridge";

        // The Host check covers the files as well as the bridge. Token and origin are checked
        // before the upgrade, so a refused page gets a plain 403 and no WebSocket is opened.
        if (!is_allowed_host(request[http::field::host], context->port) ||
            (is_bridge && !bridge_request_allowed(request, *context))) {
            auto forbidden = text_response(http::status::forbidden, request.version(), false, "Forbidden\n");
            co_await write_response(stream, forbidden);
            break;
        }
        if (is_bridge && websocket::is_upgrade(request)) {
            co_await open_bridge(std::move(stream), std::move(request), context);
            // The stream has been moved into the bridge, so the shutdown at the end must not run
            // on it.
            co_return;
        }
        if (is_bridge) {
            auto refusal = text_response(http::status::bad_request, request.version(), false,
                                         "The bridge speaks WebSocket only\n");
            co_await write_response(stream, refusal);
            break;
        }
        if (!co_await serve_file(stream, request)) break;
    }
    // Tells the browser that no more answers follow. An error is ignored, as the other side may
    // already be gone.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_pages(tcp::acceptor acceptor, std::shared_ptr<Context> context) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(context->app.runtime.executor(), tuple_awaitable);
        // A cancelled accept means the acceptor is being stopped; after any other error the loop
        // goes on accepting.
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors, say: pause instead of spinning.
            log().warn("Accepting a page failed: {}", ec.message());
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
            co_await pause.async_wait(tuple_awaitable);
            continue;
        }
        // Read before the socket is moved, so that the coroutine runs on the connection's own
        // executor.
        auto executor = socket.get_executor();
        beast::tcp_stream stream(std::move(socket));
        asio::co_spawn(executor, serve_connection(std::move(stream), context), asio::detached);
    }
}

// Shared unchanged by all scrape connections, which may call these functions at the same time.
struct MetricsPages {
    std::function<std::string()> render;
    std::function<std::string()> mesh_targets;  // empty: no fleet, no /mesh/targets
};

// One scrape per request; anything but GET /metrics (and /mesh/targets with a fleet) is refused.
asio::awaitable<void> serve_scraper(beast::tcp_stream stream, tcp::endpoint bound,
                                    std::shared_ptr<const MetricsPages> pages) {
    beast::flat_buffer buffer;
    for (;;) {
        // Takes no body: a request that carries one fails the read and ends the connection.
        http::request_parser<http::empty_body> parser;
        stream.expires_after(REQUEST_TIME_LIMIT);
        auto [ec, size] = co_await http::async_read(stream, buffer, parser, tuple_awaitable);
        if (ec) break;
        auto request = parser.release();
        const bool keep_alive = request.keep_alive();
        if (!metrics_host_allowed(request[http::field::host], bound)) {
            auto forbidden = text_response(http::status::forbidden, request.version(), false, "Forbidden\n");
            co_await write_response(stream, forbidden);
            break;
        }
        // HEAD is refused too, unlike for the interface's files. The connection stays usable if
        // the client asked to keep it.
        if (request.method() != http::verb::get) {
            auto refusal = text_response(http::status::method_not_allowed, request.version(), keep_alive,
                                         "Method not allowed\n");
            refusal.set(http::field::allow, "GET");
            if (!co_await write_response(stream, refusal)) break;
            continue;
        }
        const auto path = target_path(request.target());
        // Without a fleet the path falls through to the 404 below, like any unknown one.
        if (path == "/mesh/targets" && pages->mesh_targets) {
            auto targets = text_response(http::status::ok, request.version(), keep_alive, pages->mesh_targets());
            targets.set(http::field::content_type, "application/json");
            if (!co_await write_response(stream, targets)) break;
            continue;
        }
        if (path != "/metrics") {
            auto missing = text_response(http::status::not_found, request.version(), keep_alive, "Not found\n");
            if (!co_await write_response(stream, missing)) break;
            continue;
        }
        auto metrics = text_response(http::status::ok, request.version(), keep_alive, pages->render());
        metrics.set(http::field::content_type, METRICS_CONTENT_TYPE);
        if (!co_await write_response(stream, metrics)) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_scrapers(tcp::acceptor acceptor, Runtime& runtime,
                                      std::shared_ptr<const MetricsPages> pages) {
    // Holds the real port even when port 0 was asked for, so the Host check compares with what
    // scrapers actually use.
    const auto bound = acceptor.local_endpoint();
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(runtime.executor(), tuple_awaitable);
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            log().warn("Accepting a metrics scrape failed: {}", ec.message());
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
            co_await pause.async_wait(tuple_awaitable);
            continue;
        }
        // Taken in its own statement: the call below moves the socket in another argument, and the
        // order in which arguments are evaluated is not fixed.
        auto executor = socket.get_executor();
        asio::co_spawn(executor, serve_scraper(beast::tcp_stream(std::move(socket)), bound, pages), asio::detached);
    }
}

}  // namespace

Result<tcp::endpoint> start_metrics_endpoint(Runtime& runtime, const tcp::endpoint& where,
                                             std::function<std::string()> render,
                                             std::function<std::string()> mesh_targets) {
    auto acceptor = core::bind_listener(runtime.executor(), where);
    if (!acceptor) {
        // An IPv6 address gets brackets so that the port stays readable, as in [::1]:9000.
        const auto address = where.address().is_v6() ? "[" + where.address().to_string() + "]" : where.address().to_string();
        return fail(fmt::format("Failed to serve metrics on {}:{}: {}", address, where.port(), acceptor.error()));
    }
    // The endpoint and the executor are read before the acceptor is moved into the coroutine.
    const auto bound = acceptor->local_endpoint();
    const auto executor = acceptor->get_executor();
    auto pages = std::make_shared<const MetricsPages>(MetricsPages{std::move(render), std::move(mesh_targets)});
    asio::co_spawn(executor, accept_scrapers(std::move(*acceptor), runtime, std::move(pages)), asio::detached);
    return bound;
}

Result<std::uint16_t> start_web_face(AppHandle app, Dialogs& dialogs, WebSessions& sessions, WebFaceConfig config) {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), config.port);
    auto acceptor = core::bind_listener(app.runtime.executor(), endpoint, asio::socket_base::max_listen_connections);
    if (!acceptor) return fail(fmt::format("Failed to listen on 127.0.0.1:{}: {}", config.port, acceptor.error()));
    // The port really bound, which differs from `config.port` when that is 0. The Host and Origin
    // checks rely on it, so it goes into the context.
    const auto port = acceptor->local_endpoint().port();

    auto context = std::make_shared<Context>(Context{app, dialogs, sessions, std::move(config.token), port});
    const auto executor = acceptor->get_executor();
    asio::co_spawn(executor, accept_pages(std::move(*acceptor), std::move(context)), asio::detached);
    log().info("Browser interface listening on 127.0.0.1:{}", port);
    return port;
}

}  // namespace tavrolin::app::shell
