/*
 * Builds the protocol's lines and reads commands back, keeping no state. A command is trimmed and
 * matched by its prefix, and for two kinds its number is parsed as well; a number that does not
 * parse gives the default and an unmatched line gives Unknown, so parsing a command has no failure
 * result. White space is compared as UTF-8 byte sequences, without decoding.
 */
#include "core/protocol.hpp"

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace tavrolin::core {

std::string hello_request(std::uint32_t version) { return fmt::format("HELLO {}\n", version); }
std::string upload_request(std::uint64_t duration_secs) { return fmt::format("UPLOAD {}\n", duration_secs); }
std::string download_request(std::uint64_t duration_secs) { return fmt::format("DOWNLOAD {}\n", duration_secs); }
std::string latency_request(std::uint32_t rounds) { return fmt::format("LATENCY {}\n", rounds); }

std::string hello_reply() { return fmt::format("HELLO {} {}\n", PROTOCOL_VERSION, CAPABILITY_MULTISTREAM); }

std::string result_reply(std::uint64_t bytes, std::uint64_t millis) {
    return fmt::format("RESULT {} {}\n", bytes, millis);
}

namespace {

// Code points of the Unicode White_Space property beyond ASCII, as UTF-8 byte sequences.
constexpr std::array<std::string_view, 19> WIDE_WHITE_SPACE = {
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t leading_white_space(std::string_view text) {
    if (!text.empty() && is_ascii_white_space(text.front())) return 1;
    for (auto ws : WIDE_WHITE_SPACE)
        if (text.starts_with(ws)) return ws.size();
    return 0;
}

// Each listed sequence begins with a lead byte, so in valid UTF-8 a match cannot start inside
// another character.
std::size_t trailing_white_space(std::string_view text) {
    if (!text.empty() && is_ascii_white_space(text.back())) return 1;
    for (auto ws : WIDE_WHITE_SPACE)
        if (text.ends_with(ws)) return ws.size();
    return 0;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    // from_chars takes no plus sign. Only one is removed: "+10" gives 10, while "++10" and "+"
    // give nothing.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value{};
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // A number must fill the text and fit the type: "10s" stops early, and 4294967296 overflows 32
    // bits.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

// The result points into `text`, so callers can take pointer differences and must keep the text
// alive.
std::string_view trim_white_space(std::string_view text) {
    while (auto n = leading_white_space(text)) text.remove_prefix(n);
    while (auto n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

std::optional<std::uint64_t> parse_unsigned_u64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }
std::optional<std::uint32_t> parse_unsigned_u32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }

Command parse_command(std::string_view line) {
    const auto command = trim_white_space(line);
    // UPLOAD and HELLO match as bare prefixes, with whatever follows ignored. DOWNLOAD and LATENCY
    // need the blank, which trimming removes from a line without an argument, so a lone "DOWNLOAD"
    // is Unknown.
    if (command.starts_with("UPLOAD")) return {CommandKind::Upload};
    if (command.starts_with("DOWNLOAD ")) {
        auto secs = parse_unsigned_u64(trim_white_space(command.substr(9)));
        return {CommandKind::Download, secs.value_or(DEFAULT_DOWNLOAD_SECS)};
    }
    if (command.starts_with("LATENCY ")) {
        auto rounds = parse_unsigned_u32(trim_white_space(command.substr(8)));
        // Fields are set by position, so the unused duration must be filled in first.
        return {CommandKind::Latency, DEFAULT_DOWNLOAD_SECS, rounds.value_or(DEFAULT_LATENCY_ROUNDS)};
    }
    if (command.starts_with("HELLO")) return {CommandKind::Hello};
    return {CommandKind::Unknown};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = utf8_char_at(text, at);
        if (!decoded) return false;
        at += decoded->length;
    }
    return true;
}

}  // namespace tavrolin::core
