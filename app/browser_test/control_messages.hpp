#pragma once
// The JSON text messages of the browser test's control connection: what the page may send, read
// strictly, and what this computer sends back.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/browser_test/run_figures.hpp"
#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr std::array<std::uint64_t, 4> BROWSER_DURATION_CHOICES{5, 10, 20, 30};
inline constexpr std::uint64_t DEFAULT_BROWSER_DURATION_SECS = 10;
inline constexpr std::uint32_t BROWSER_STREAMS = 6;
inline constexpr std::size_t MAX_BROWSER_TEXT = 120;   // the page's description of its browser
inline constexpr std::size_t MAX_CONTROL_MESSAGE_BYTES = 4096;

struct StartMessage {
    std::uint64_t duration_secs = DEFAULT_BROWSER_DURATION_SECS;
    std::string browser;
};
struct ReceivedMessage {
    std::int64_t elapsed_ms = 0;
    std::uint64_t bytes = 0;
};
struct AbortMessage {
    std::string reason;
};
using PageMessage = std::variant<StartMessage, ReceivedMessage, AbortMessage>;

// One message from the page; an error names what is wrong with it.
Result<PageMessage> parse_page_message(std::string_view text);

struct HelloFacts {
    std::string run;
    std::string server_name;
    bool same_computer = false;
};

std::string hello_message(const HelloFacts& facts);
// {"type":"phase","phase":…}, with the duration for the two directions.
std::string phase_message(std::string_view phase, std::optional<std::uint64_t> duration_secs = std::nullopt);
std::string ping_message(std::uint32_t index, double rtt_ms);
std::string progress_message(std::string_view direction, std::int64_t elapsed_ms, double mbps, double fraction);
std::string loaded_message(std::string_view direction, double rtt_ms);
std::string result_message(const BrowserRunResult& result);
std::string error_message(std::string_view text);

}  // namespace tavrolin::app
