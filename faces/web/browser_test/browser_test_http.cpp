// The browser test's HTTP/1.1 side: one of the two units that include Beast (the other runs the
// control connection). Every request is bounded in size and time, checked for a Host that names
// this computer, and answered without compression, caching or cross-origin headers.
#include "faces/web/browser_test/browser_test_server.hpp"

#include <algorithm>
#include <cstring>
#include <random>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "app/browser_test/host_check.hpp"
#include "app/browser_test/request_rules.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"
#include "core/time_limit.hpp"
#include "faces/assets/embedded_assets.hpp"
#include "faces/web/browser_test/browser_control.hpp"
#include "faces/web/http_answers.hpp"

namespace tavrolin::app::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t PAYLOAD_BYTES = 1 << 20;
constexpr std::size_t CHUNK_BYTES = 128 * 1024;

spdlog::logger& log() {
    static const auto logger = module_logger("browser_test");
    return *logger;
}

std::string random_payload() {
    std::random_device seed;
    std::mt19937_64 draw((std::uint64_t{seed()} << 32) | seed());
    std::string bytes(PAYLOAD_BYTES, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t word = draw();
        std::memcpy(bytes.data() + i, &word, sizeof word);
    }
    return bytes;
}

// One connection's requests, in order.
struct Exchange {
    BrowserTestHost& host;
    tcp::socket& socket;
    beast::flat_buffer buffer;
    std::function<void(core::ConnectionStage)> stage;
};

http::response<http::string_body> text_response(http::status status, bool keep_alive, std::string body,
                                                std::string_view content_type = "text/plain; charset=utf-8") {
    return text_answer(status, 11, Caching::never, keep_alive, std::move(body), content_type);
}

http::response<http::string_body> page_response(http::status status, std::string_view text) {
    return text_response(status, false, refusal_page(text), "text/html; charset=utf-8");
}

// A write that stalls for the idle limit (a reader that stopped reading) fails.
template <class Buffers>
asio::awaitable<bool> write_within_limit(tcp::socket& socket, const Buffers& buffers) {
    auto outcome = co_await core::within(asio::async_write(socket, buffers, tuple_awaitable), HTTP_IDLE_LIMIT);
    co_return outcome && !std::get<0>(*outcome);
}

// Takes the response by reference: callers keep it in a named local (g++ 12 destroys temporaries
// of a co_await expression twice). True when the connection may carry another request.
template <class Response>
asio::awaitable<bool> send(Exchange& exchange, Response& response) {
    auto outcome = co_await core::within(http::async_write(exchange.socket, response, tuple_awaitable), HTTP_IDLE_LIMIT);
    co_return outcome && !std::get<0>(*outcome) && response.keep_alive();
}

asio::awaitable<bool> serve_page(Exchange& exchange, const BrowserRequest& request, bool keep_alive) {
    const auto name = page_file_for(path_of(request.target()));
    const auto* file = name ? find_device_file(*name) : nullptr;
    if (!file) {
        auto missing = text_response(http::status::not_found, keep_alive, "Not found\n");
        co_return co_await send(exchange, missing);
    }
    auto response = file_answer(*file, 11, Caching::never, keep_alive);
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> head{response.base()};
        co_return co_await send(exchange, head);
    }
    co_return co_await send(exchange, response);
}

// Streams the payload while the run is downloading, then ends the body: a download never
// outlasts its phase, and never sends more than the cap.
asio::awaitable<bool> serve_download(Exchange& exchange, BrowserRun& run, bool keep_alive) {
    http::response<http::empty_body> response{http::status::ok, 11};
    set_answer_headers(response, Caching::never, keep_alive);
    response.set(http::field::content_type, "application/octet-stream");
    response.chunked(true);
    http::response_serializer<http::empty_body> serializer{response};
    auto header = co_await core::within(http::async_write_header(exchange.socket, serializer, tuple_awaitable),
                                        HTTP_IDLE_LIMIT);
    if (!header || std::get<0>(*header)) co_return false;
    const auto& payload = exchange.host.payload();
    std::uint64_t sent = 0;
    while (run.in(BrowserPhase::Download) && sent < MAX_DOWNLOAD_BYTES) {
        const std::size_t offset = sent % payload.size();
        // (An initializer list inside a coroutine trips g++ 12: two calls instead.)
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::min<std::uint64_t>(CHUNK_BYTES, payload.size() - offset), MAX_DOWNLOAD_BYTES - sent));
        const auto chunk = http::make_chunk(asio::buffer(payload.data() + offset, size));
        if (!co_await write_within_limit(exchange.socket, chunk)) co_return false;
        sent += size;
        run.download_sent.fetch_add(size, std::memory_order_relaxed);
    }
    const auto last = http::make_chunk_last();
    co_return co_await write_within_limit(exchange.socket, last) && keep_alive;
}

// Reads and discards the body, counting what arrives while the run is uploading. A body still
// arriving when the phase ends is dropped with its connection: the page aborts it anyway.
asio::awaitable<bool> serve_upload(Exchange& exchange, http::request_parser<http::buffer_body>& parser,
                                   BrowserRun& run, bool keep_alive) {
    std::vector<char> chunk(CHUNK_BYTES);
    std::uint64_t received = 0;
    while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        auto read = co_await core::within(http::async_read(exchange.socket, exchange.buffer, parser, tuple_awaitable),
                                          HTTP_IDLE_LIMIT);
        if (!read) co_return false;
        auto [ec, size] = *read;
        if (ec == http::error::body_limit) {
            // A chunked body has no length to refuse it by beforehand: it is refused on reaching the cap.
            auto too_large = text_response(http::status::payload_too_large, false, "Body too large\n");
            co_await send(exchange, too_large);
            co_return false;
        }
        if (ec && ec != http::error::need_buffer) co_return false;
        if (!run.in(BrowserPhase::Upload)) co_return false;
        const auto arrived = chunk.size() - parser.get().body().size;
        received += arrived;
        run.upload_received.fetch_add(arrived, std::memory_order_relaxed);
    }
    auto answer = text_response(http::status::ok, keep_alive, fmt::format("{{\"received\":{}}}", received),
                                "application/json");
    co_return co_await send(exchange, answer);
}

asio::awaitable<bool> refuse_busy(Exchange& exchange, const std::string& why) {
    if (why != TEST_ALREADY_RUNNING) log().warn("Browser test refused: {}", why);
    auto busy = text_response(http::status::too_many_requests, false, "Busy\n");
    busy.set(http::field::retry_after, std::to_string(BUSY_RETRY_AFTER_SECS));
    co_await send(exchange, busy);
    co_return false;
}

// An upgrade the WebSocket handshake will accept. Anything else is answered like a plain request,
// before the lock is taken: the handshake's own refusal would be sent while holding it.
bool acceptable_upgrade(const BrowserRequest& request) {
    if (!beast::websocket::is_upgrade(request)) return false;
    const auto key = request[http::field::sec_websocket_key];
    return !key.empty() && key.size() <= 24 && request[http::field::sec_websocket_version] == "13";
}

// The WebSocket of a run: same-origin only (a page elsewhere must not start runs here), and one
// test at a time on this machine.
asio::awaitable<bool> open_control(Exchange& exchange, const BrowserRequest& request) {
    const auto origin = request.find(http::field::origin);
    if (origin != request.end() && origin->value() != fmt::format("http://{}", request[http::field::host])) {
        auto forbidden = text_response(http::status::forbidden, false, "Forbidden\n");
        co_await send(exchange, forbidden);
        co_return false;
    }
    auto lock = take_test_lock(exchange.host.state.db_path.copy());
    if (!lock) co_return co_await refuse_busy(exchange, lock.error());
    co_await run_browser_control(exchange.host, exchange.socket, request, std::move(*lock), exchange.stage);
    co_return false;
}

// A browser hides why a WebSocket handshake failed, so a page whose handshake failed asks again
// with a plain request: it hears 429 while this computer is busy, else that the address wants a
// WebSocket. The lock is only looked at, and released before anything is sent: a client that
// stops reading must not hold it.
asio::awaitable<bool> answer_plain_control(Exchange& exchange) {
    std::optional<std::string> busy;
    if (auto lock = take_test_lock(exchange.host.state.db_path.copy()); !lock) busy = lock.error();
    if (busy) co_return co_await refuse_busy(exchange, *busy);
    auto refusal = text_response(http::status::bad_request, false, "The control connection speaks WebSocket only\n");
    co_await send(exchange, refusal);
    co_return false;
}

// Every Transfer-Encoding field of a request, joined as one list.
std::string transfer_codings(const BrowserRequest& request) {
    std::string joined;
    const auto [first, last] = request.equal_range(http::field::transfer_encoding);
    for (auto field = first; field != last; ++field) {
        if (!joined.empty()) joined += ',';
        joined.append(field->value().data(), field->value().size());
    }
    return joined;
}

asio::awaitable<bool> answer(Exchange& exchange, http::request_parser<http::buffer_body>& parser) {
    const auto& request = parser.get();
    // A body this side does not read would be taken for the next request: such a request is the
    // connection's last.
    const bool keep_alive = request.keep_alive() && parser.is_done();
    // Two Host fields leave it open which site the request is for.
    if (request.count(http::field::host) > 1) {
        auto refusal = text_response(http::status::bad_request, false, "Bad request\n");
        co_await send(exchange, refusal);
        co_return false;
    }
    // A coding that cannot be taken off leaves the body's end unknown: nothing after it is read.
    if (request.count(http::field::transfer_encoding) > 0 && !is_chunked_alone(transfer_codings(request))) {
        auto refusal = text_response(http::status::not_implemented, false, "Transfer coding not supported\n");
        co_await send(exchange, refusal);
        co_return false;
    }
    if (!host_names_this_computer(request[http::field::host], this_computer())) {
        auto forbidden = text_response(http::status::forbidden, false, "Forbidden\n");
        co_await send(exchange, forbidden);
        co_return false;
    }
    if (!exchange.host.state.browser_test_enabled.load()) {
        auto off = page_response(http::status::service_unavailable, SWITCHED_OFF_TEXT);
        co_await send(exchange, off);
        co_return false;
    }
    const auto route = route_request(request.target());
    const auto method = request.method();
    const bool reads = method == http::verb::get || (route.route == Route::Page && method == http::verb::head);
    if (route.route == Route::Unknown) {
        auto missing = text_response(http::status::not_found, keep_alive, "Not found\n");
        co_return co_await send(exchange, missing);
    }
    if (route.route == Route::Upload ? method != http::verb::post : !reads) {
        auto refusal = text_response(http::status::method_not_allowed, keep_alive, "Method not allowed\n");
        co_return co_await send(exchange, refusal);
    }
    if (route.route == Route::Page) co_return co_await serve_page(exchange, request, keep_alive);
    if (route.route == Route::Control) {
        if (acceptable_upgrade(request)) co_return co_await open_control(exchange, request);
        co_return co_await answer_plain_control(exchange);
    }
    const auto run = exchange.host.runs.find(route.run);
    const auto wanted = route.route == Route::Download ? BrowserPhase::Download : BrowserPhase::Upload;
    if (!run || !run->in(wanted)) {
        auto conflict = text_response(http::status::conflict, keep_alive, "No such run in this phase\n");
        co_return co_await send(exchange, conflict);
    }
    if (route.route == Route::Download) co_return co_await serve_download(exchange, *run, keep_alive);
    co_return co_await serve_upload(exchange, parser, *run, request.keep_alive());
}

asio::awaitable<void> serve_requests(BrowserTestHost& host, core::HttpHandOver& hand_over) {
    Exchange exchange{host, hand_over.socket, {}, hand_over.stage};
    const auto received = hand_over.received.size();
    exchange.buffer.commit(asio::buffer_copy(exchange.buffer.prepare(received), asio::buffer(hand_over.received)));
    for (;;) {
        http::request_parser<http::buffer_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(MAX_HEADER_BYTES));
        parser.body_limit(MAX_BODY_BYTES);
        // The whole header within the idle limit: a client dripping it byte by byte is cut off.
        auto header = co_await core::within(
            http::async_read_header(exchange.socket, exchange.buffer, parser, tuple_awaitable), HTTP_IDLE_LIMIT);
        if (!header) break;
        if (const auto ec = std::get<0>(*header); ec) {
            if (ec == http::error::header_limit) {
                auto too_large = text_response(http::status::request_header_fields_too_large, false,
                                               "Request headers too large\n");
                co_await send(exchange, too_large);
            } else if (ec == http::error::body_limit) {
                // Refused on its Content-Length, before a byte of the body is read.
                auto too_large = text_response(http::status::payload_too_large, false, "Body too large\n");
                co_await send(exchange, too_large);
            }
            break;
        }
        exchange.stage(core::ConnectionStage::Serving);
        if (!co_await answer(exchange, parser)) break;
        // Between requests a keep-alive connection only waits.
        exchange.stage(core::ConnectionStage::Waiting);
    }
    boost::system::error_code ignored;
    exchange.socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

BrowserTestHost::BrowserTestHost(AppState& app_state) : state(app_state) {}

const std::string& BrowserTestHost::payload() {
    std::call_once(payload_made_, [this] { payload_ = random_payload(); });
    return payload_;
}

core::ServerHooks browser_test_hooks(BrowserTestHost& host) {
    return core::ServerHooks{[&host](core::HttpHandOver hand_over) -> asio::awaitable<void> {
        try {
            co_await serve_requests(host, hand_over);
        } catch (const std::exception& error) {
            log().debug("A browser test connection ended: {}", error.what());
        }
    }};
}

}  // namespace tavrolin::app::shell
