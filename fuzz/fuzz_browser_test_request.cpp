// What a device on the network sends the browser test: a Host header, a request target and the
// control connection's messages. Whatever comes, each reader answers without crashing, and what
// it accepts keeps its promises: a Host it takes for this computer parses, a route's page file
// never climbs out of the page, a start message carries one of the offered durations, and every
// message built from what was read is valid UTF-8 JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/browser_test/control_messages.hpp"
#include "app/browser_test/host_check.hpp"
#include "app/browser_test/request_rules.hpp"
#include "core/protocol.hpp"

namespace {

void must(bool condition) {
    if (!condition) __builtin_trap();
}

void check_json(const std::string& text) {
    must(tavrolin::core::is_valid_utf8(text));
    must(!tavrolin::app::Json::parse(text, nullptr, false).is_discarded());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrolin::app;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const ThisComputer computer{"nas", {boost::asio::ip::make_address("192.168.1.20")}};
    if (host_names_this_computer(text, computer)) must(parse_host_header(text).has_value());

    const auto route = route_request(text);
    if (route.route == Route::Page) {
        const auto file = page_file_for(path_of(text));
        must(file.has_value() && file->find("..") == std::string::npos);
    }

    const auto message = parse_page_message(text);
    if (!message) {
        check_json(error_message(message.error()));
        return 0;
    }
    if (const auto* start = std::get_if<StartMessage>(&*message)) {
        must(std::find(BROWSER_DURATION_CHOICES.begin(), BROWSER_DURATION_CHOICES.end(), start->duration_secs) !=
             BROWSER_DURATION_CHOICES.end());
        must(start->browser.size() <= MAX_BROWSER_TEXT * 3);
        check_json(hello_message({"0123456789abcdef0123456789abcdef", start->browser, false}));
    } else if (const auto* abort = std::get_if<AbortMessage>(&*message)) {
        check_json(error_message(abort->reason));
    }
    return 0;
}
