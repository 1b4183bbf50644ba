#include "app/records/utf8_lossy.hpp"

#include <cstddef>

namespace tavrolin::app {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

struct SequenceShape {
    std::size_t length;          // 0: the byte cannot start a sequence
    unsigned char second_low;    // allowed range of the second byte (excludes overlongs, surrogates)
    unsigned char second_high;
};

SequenceShape shape_of(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

// Length of the well-formed prefix of the sequence starting at `at`: the whole sequence when
// valid, otherwise the maximal part that could still have begun a valid one (at least 1 byte).
std::size_t valid_prefix(std::string_view bytes, std::size_t at, bool& complete) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const SequenceShape shape = shape_of(byte(at));
    complete = false;
    if (shape.length == 0) return 1;
    if (shape.length == 1) { complete = true; return 1; }
    std::size_t taken = 1;
    for (; taken < shape.length && at + taken < bytes.size(); ++taken) {
        const unsigned char next = byte(at + taken);
        const bool fits = taken == 1 ? (next >= shape.second_low && next <= shape.second_high)
                                     : (next >= 0x80 && next <= 0xBF);
        if (!fits) return taken;
    }
    complete = taken == shape.length;
    return taken;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        bool complete = false;
        const std::size_t length = valid_prefix(bytes, at, complete);
        if (complete) text.append(bytes.substr(at, length));
        else text.append(REPLACEMENT);
        at += length;
    }
    return text;
}

}  // namespace tavrolin::app
