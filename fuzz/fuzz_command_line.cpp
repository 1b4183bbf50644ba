// The server's reading of a command line: trimming, matching, number parsing, log escaping.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/log_text.hpp"
#include "core/protocol.hpp"

// Runs arbitrary bytes through the reading of a command line: input that is not valid UTF-8 is
// dropped, trimming must not lengthen the text, and only a command parsed as Unknown goes on to be
// escaped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (!tavrolin::core::is_valid_utf8(line)) return 0;
    const auto trimmed = tavrolin::core::trim_white_space(line);
    if (trimmed.size() > line.size()) __builtin_trap();
    const auto command = tavrolin::core::parse_command(trimmed);
    if (command.kind == tavrolin::core::CommandKind::Unknown) (void)tavrolin::core::quote_escaped(trimmed);
    return 0;
}
