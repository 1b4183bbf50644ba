// The blocking Beast client behind a test's WebPage and HTTP requests.

#include "tests/support/web_client.hpp"

#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace tavrolin::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

std::string host_or_default(const HandshakeHeaders& headers, std::uint16_t port) {
    return headers.host.empty() ? "127.0.0.1:" + std::to_string(port) : headers.host;
}

void connect(beast::tcp_stream& stream, std::uint16_t port) {
    stream.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
}

}  // namespace

// The socket is built on io, so io stays declared first: members are destroyed in reverse order,
// and the socket must go before its context.
struct WebPage::Connection {
    boost::asio::io_context io;
    websocket::stream<beast::tcp_stream> socket{io};
};

WebPage::WebPage(std::uint16_t port, const std::string& target, HandshakeHeaders headers)
    : connection_(std::make_unique<Connection>()) {
    auto& socket = connection_->socket;
    connect(beast::get_lowest_layer(socket), port);
    // The decorator runs while the handshake request is being built, so it has to be set before
    // handshake(). It keeps its own copy of the origin.
    socket.set_option(websocket::stream_base::decorator([origin = headers.origin](websocket::request_type& request) {
        if (origin) request.set(http::field::origin, *origin);
    }));
    socket.handshake(host_or_default(headers, port), target);
}

// Defined here, where Connection is complete, because unique_ptr needs the full type to delete it.
WebPage::~WebPage() = default;

void WebPage::send_text(const std::string& text) {
    // The frame kind stays set on the stream until changed, so each send sets its own; otherwise
    // text sent after binary would go out as binary.
    connection_->socket.text(true);
    connection_->socket.write(boost::asio::buffer(text));
}

void WebPage::send_binary(const std::string& bytes) {
    connection_->socket.binary(true);
    connection_->socket.write(boost::asio::buffer(bytes));
}

// The read is asynchronous only so that it can have a time limit: the calling thread drives the
// context itself until the handler has run or the limit has passed.
app::Json WebPage::receive(std::chrono::milliseconds limit) {
    auto& io = connection_->io;
    auto& socket = connection_->socket;
    beast::flat_buffer buffer;
    bool done = false;
    beast::error_code error;
    socket.async_read(buffer, [&](beast::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    // A context that ran out of work counts as stopped, and without the restart the next receive
    // would return from run_for at once.
    io.restart();
    io.run_for(limit);
    if (!done) {
        // The pending handler refers to locals of this call. It is cancelled and run to its end
        // before the throw, or it would later write into a dead stack frame.
        beast::get_lowest_layer(socket).cancel();
        io.restart();
        io.run();
        throw std::runtime_error("no frame within the time limit");
    }
    if (error) throw std::runtime_error("socket closed: " + error.message());
    return app::Json::parse(beast::buffers_to_string(buffer.data()));
}

// Frames that are not the answer are dropped, so a later receive() does not see them. The default
// limit applies to each frame, not to the whole call.
app::Json WebPage::call(int id, const std::string& cmd, const app::Json& args) {
    send_text(app::Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    for (;;) {
        auto frame = receive();
        if (frame.contains("id") && frame["id"] == id) return frame;
    }
}

void WebPage::close() { connection_->socket.close(websocket::close_code::normal); }

unsigned handshake_status(std::uint16_t port, const std::string& target, HandshakeHeaders headers) {
    boost::asio::io_context io;
    websocket::stream<beast::tcp_stream> socket(io);
    connect(beast::get_lowest_layer(socket), port);
    socket.set_option(websocket::stream_base::decorator([origin = headers.origin](websocket::request_type& request) {
        if (origin) request.set(http::field::origin, *origin);
    }));
    websocket::response_type response;
    beast::error_code ec;
    // This overload reports a refusal through ec instead of throwing, and the response is filled
    // in either way.
    socket.handshake(response, host_or_default(headers, port), target, ec);
    return response.result_int();
}

HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& host) {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    connect(stream, port);
    // In Beast's numbering 11 means HTTP/1.1.
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return {response.result_int(), std::string(response[http::field::content_type]), response.body()};
}

}  // namespace tavrolin::testing
