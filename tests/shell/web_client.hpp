/*
 * Opens real loopback connections so that tests can talk to a running server as a browser page
 * would. A WebPage connects and completes the handshake in its constructor, then sends and
 * receives over that one stream; call() combines a send with as many receives as its answer takes.
 * Writes block, while reads run asynchronously on the page's own io_context so that they can be
 * given a time limit. The two free functions each make a fresh connection for a single exchange.
 */
#pragma once
// A page of the browser face as a test sees it: a blocking Beast WebSocket on loopback.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "app/records/records.hpp"

namespace tavrolin::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// An origin that is present but empty is still sent as a header, so a test can tell that case from
// having no header.
struct HandshakeHeaders {
    std::string host;                   // empty: 127.0.0.1:PORT
    std::optional<std::string> origin;  // nothing: no Origin header
};

class WebPage {
public:
    // Opens /bridge with the given target query; throws when the handshake is refused, with the
    // HTTP status in refused_status().
    WebPage(std::uint16_t port, const std::string& target, HandshakeHeaders headers = {});
    void send_text(const std::string& text);
    void send_binary(const std::string& bytes);
    // The next text frame as JSON; throws on time-out or close.
    app::Json receive(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The next frame that answers call `id`, skipping events on the way.
    app::Json call(int id, const std::string& cmd, const app::Json& args = app::Json::object());
    void close();

private:
    // Must stay above socket_: members are built in this order and the stream needs the context,
    // and on destruction the stream goes first.
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
};

// The HTTP status a handshake got when the server refused it, or 101 when it was accepted.
unsigned handshake_status(std::uint16_t port, const std::string& target, HandshakeHeaders headers = {});

struct HttpAnswer {
    unsigned status = 0;
    std::string content_type;
    std::string body;
};

HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& host = {});

// ---------------------------------------------------------------------------------------------

namespace web_client_detail {


inline std::string host_or_default(const HandshakeHeaders& headers, std::uint16_t port) {
    return headers.host.empty() ? "127.0.0.1:" + std::to_string(port) : headers.host;
}

inline void connect(beast::tcp_stream& stream, std::uint16_t port) {
    stream.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
}

}  // namespace web_client_detail

inline WebPage::WebPage(std::uint16_t port, const std::string& target, HandshakeHeaders headers) : socket_(io_) {
    web_client_detail::connect(beast::get_lowest_layer(socket_), port);
    // Has to be set before the handshake, which calls it while building the upgrade request. The
    // stream keeps the decorator, so it holds its own copy of the origin.
    socket_.set_option(websocket::stream_base::decorator([origin = headers.origin](websocket::request_type& request) {
        if (origin) request.set(http::field::origin, *origin);
    }));
    // This overload throws on refusal, so no WebPage exists then; use handshake_status() to look
    // at the status instead.
    socket_.handshake(web_client_detail::host_or_default(headers, port), target);
}

inline void WebPage::send_text(const std::string& text) {
    // The message type stays set on the stream for later writes, so each send sets it anew;
    // otherwise text sent after send_binary() would go out as binary.
    socket_.text(true);
    socket_.write(boost::asio::buffer(text));
}

inline void WebPage::send_binary(const std::string& bytes) {
    socket_.binary(true);
    socket_.write(boost::asio::buffer(bytes));
}

inline app::Json WebPage::receive(std::chrono::milliseconds limit) {
    beast::flat_buffer buffer;
    bool done = false;
    beast::error_code error;
    socket_.async_read(buffer, [&](beast::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    // A context that ran out of work stays stopped. Without the restart, the second receive() on a
    // page would return at once and look like a time-out.
    io_.restart();
    io_.run_for(limit);
    if (!done) {
        // The pending read refers to the local buffer and flags, so it is cancelled and its
        // handler run to the end before the throw destroys them.
        beast::get_lowest_layer(socket_).cancel();
        io_.restart();
        io_.run();
        throw std::runtime_error("no frame within the time limit");
    }
    if (error) throw std::runtime_error("socket closed: " + error.message());
    return app::Json::parse(beast::buffers_to_string(buffer.data()));
}

inline app::Json WebPage::call(int id, const std::string& cmd, const app::Json& args) {
    send_text(app::Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    // The time limit applies to each frame and not to the whole call, so a steady flow of events
    // can make it last longer. Answers to other ids are dropped too, so calls on one page should
    // not overlap. An error frame with this id is returned like any other answer.
    for (;;) {
        auto frame = receive();
        if (frame.contains("id") && frame["id"] == id) return frame;
    }
}

inline void WebPage::close() { socket_.close(websocket::close_code::normal); }

inline unsigned handshake_status(std::uint16_t port, const std::string& target, HandshakeHeaders headers) {
    boost::asio::io_context io;
    websocket::stream<beast::tcp_stream> socket(io);
    web_client_detail::connect(beast::get_lowest_layer(socket), port);
    socket.set_option(websocket::stream_base::decorator([origin = headers.origin](websocket::request_type& request) {
        if (origin) request.set(http::field::origin, *origin);
    }));
    websocket::response_type response;
    beast::error_code ec;
    // This overload fills in the response even when the server declines the upgrade, so the
    // refusal's status can be read; acceptance gives 101.
    socket.handshake(response, web_client_detail::host_or_default(headers, port), target, ec);
    return response.result_int();
}

inline HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& host) {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    web_client_detail::connect(stream, port);
    // 11 means HTTP/1.1, which requires the Host header set next.
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    // A response without a Content-Type gives an empty string here, not an error.
    return {response.result_int(), std::string(response[http::field::content_type]), response.body()};
}

}  // namespace tavrolin::testing
