#pragma once
// Where the window may go: only its own interface stays inside; web and mail links open in the
// system's browser or mail program; anything else (file:, javascript:, data:) goes nowhere.

#include <string_view>

namespace tavrolin::app::shell {

inline constexpr std::string_view APP_ORIGIN = "app://localhost/";

// `uri` belongs to the interface served from `interface_root` ("app://localhost/" or the
// development server's "http://localhost:1420/").
bool stays_in_window(std::string_view uri, std::string_view interface_root);

// `uri` may be handed to the system to open.
bool opens_externally(std::string_view uri);

}  // namespace tavrolin::app::shell
