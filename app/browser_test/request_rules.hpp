#pragma once
// The bounds and routes of the browser test's HTTP surface. It faces the whole network, so every
// request is bounded: headers, bodies, what one download may send and how long a connection may
// sit idle.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrolin::app {

inline constexpr std::size_t MAX_HEADER_BYTES = 8 * 1024;
inline constexpr std::uint64_t MAX_BODY_BYTES = std::uint64_t{1} << 30;
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = std::uint64_t{1} << 30;
inline constexpr auto HTTP_IDLE_LIMIT = std::chrono::seconds(10);
inline constexpr int BUSY_RETRY_AFTER_SECS = 5;

inline constexpr std::string_view SWITCHED_OFF_TEXT = "Browser tests are switched off on this computer.";

enum class Route { Page, Control, Download, Upload, Unknown };

// What a request asks for: the route of its path, and for the test streams the run they belong to.
struct RouteRequest {
    Route route = Route::Unknown;
    std::string run;                       // the "run" parameter, when present
    std::optional<std::uint32_t> stream;   // the "stream" parameter, when a number
};

// The path of a request target, without query or fragment.
std::string_view path_of(std::string_view target);

// The value of `key` in the target's query, undecoded (run ids and numbers need no decoding).
std::optional<std::string_view> query_value(std::string_view target, std::string_view key);

// "/", "/index.html" and "/assets/…" are the page; "/api/control", "/api/download" and
// "/api/upload" the test; anything else is unknown.
RouteRequest route_request(std::string_view target);

// The embedded file a page path stands for: "index.html" for "/" and "/index.html", "assets/x"
// for "/assets/x"; nothing for other paths or any path climbing with "..".
std::optional<std::string> page_file_for(std::string_view path);

// Whether a request's Transfer-Encoding (every field of it, joined by commas) is the one coding
// this side reads: "chunked" alone, in any case. Any other coding cannot be taken off, and its
// body cannot be told from the next request.
bool is_chunked_alone(std::string_view transfer_encoding);

// A short HTML page for refusals a person may see in a browser.
std::string refusal_page(std::string_view text);

}  // namespace tavrolin::app
