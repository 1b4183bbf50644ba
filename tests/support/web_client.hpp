#pragma once
// A page of the browser face as a test sees it: a blocking WebSocket on loopback. Beast stays in
// web_client.cpp, so the tests that use a page do not compile it again.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/records/records.hpp"

namespace tavrolin::testing {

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
    ~WebPage();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// The HTTP status a handshake got when the server refused it, or 101 when it was accepted.
unsigned handshake_status(std::uint16_t port, const std::string& target, HandshakeHeaders headers = {});

struct HttpAnswer {
    unsigned status = 0;
    std::string content_type;
    std::string body;
};

HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& host = {});

}  // namespace tavrolin::testing
