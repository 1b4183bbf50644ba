#pragma once
// Who may talk to the browser face. It listens on loopback only, yet any web site the user visits
// could try to reach it: the token keeps out pages that never saw the printed address, the Host
// check defeats DNS rebinding, the Origin check cross-site WebSockets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrolin::app::shell {

inline constexpr std::uint16_t DEFAULT_WEB_PORT = 15280;

// 32 hex digits from the system's CSPRNG.
std::string new_token();

// "127.0.0.1:PORT" (PORT 0 picks a free port). The interface is served on loopback only.
Result<std::uint16_t> parse_listen_address(std::string_view text);

// Host header of a request to our port: 127.0.0.1:PORT or localhost:PORT.
bool is_allowed_host(std::string_view host, std::uint16_t port);

// Origin header of a WebSocket handshake: absent (not a browser) or one of our own origins.
bool is_allowed_origin(std::optional<std::string_view> origin, std::uint16_t port);

// The "token" query parameter of a request target equals `token` (compared in constant time).
bool target_has_token(std::string_view target, std::string_view token);

// The path of a request target, without query or fragment.
std::string_view target_path(std::string_view target);

// What the user opens: "http://127.0.0.1:PORT/#token=TOKEN".
std::string interface_url(std::uint16_t port, std::string_view token);

}  // namespace tavrolin::app::shell
