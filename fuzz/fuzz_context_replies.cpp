// What one copy reads from another beside the test protocol: a LINK reply and a SENDER reply as
// the client reads them, and a SENDER request as the server reads it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/context/context_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (const auto link = tavrolin::app::parse_link_reply(line)) (void)tavrolin::app::link_reply(*link);
    (void)tavrolin::app::parse_sender_reply(line);
    if (const auto ports = tavrolin::app::parse_sender_request(line)) (void)tavrolin::app::sender_request(*ports);
    return 0;
}
