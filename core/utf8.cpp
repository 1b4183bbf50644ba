/*
 * Decodes by letting the lead byte fix the length and the smallest allowed code, then shifting in
 * six bits from each continuation byte.
 */
#include "core/utf8.hpp"

namespace tavrolin::core {

std::optional<Utf8Char> utf8_char_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Read before any length check, so `at` must be below text.size().
    const unsigned char lead = byte(at);
    if (lead < 0x80) return Utf8Char{lead, 1};
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t min_code = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; code = lead & 0x1F; min_code = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; code = lead & 0x0F; min_code = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; code = lead & 0x07; min_code = 0x10000; }
    else return std::nullopt;
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(at + k) & 0x3F);
    }
    // C0 80 decodes to 0, below the two-byte minimum 0x80, and is refused; C3 A9 gives 0xE9 and
    // passes.
    if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Utf8Char{code, length};
}

}  // namespace tavrolin::core
