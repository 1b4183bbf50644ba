#pragma once
// Reading UTF-8 one code point at a time, strictly: no overlong forms, surrogates or values past
// U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrolin::core {

struct Utf8Char {
    std::uint32_t code;
    std::size_t length;  // in bytes
};

// The code point starting at byte `at` of `text`, or nothing when the bytes there are not valid.
std::optional<Utf8Char> utf8_char_at(std::string_view text, std::size_t at);

}  // namespace tavrolin::core
