/*
 * Walks text one decoded character at a time and builds an escaped copy. A byte that does not
 * decode is escaped alone, so the walk picks up again at the very next byte; a decoded character
 * is escaped or copied whole.
 */
#include "core/log_text.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace tavrolin::core {
namespace {

// Characters a terminal or a log reader would act on instead of showing.
bool acts_on_display(std::uint32_t code) {
    // The marks 0x200E and 0x200F are listed beside the overrides because they too affect the
    // direction of text.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string escaped_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = utf8_char_at(text, at);
        if (!decoded) {
            out += fmt::format("\\x{{{:x}}}", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        switch (decoded->code) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (acts_on_display(decoded->code))
                    out += fmt::format("\\u{{{:x}}}", decoded->code);
                else
                    out.append(text.substr(at, decoded->length));
        }
        at += decoded->length;
    }
    return out;
}

std::string quote_escaped(std::string_view text) { return '"' + escaped_text(text) + '"'; }

}  // namespace tavrolin::core
