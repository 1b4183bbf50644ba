/*
 * Masks control bytes in text, one '?' for each.
 */
#include "app/records/printable.hpp"

namespace tavrolin::app {

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, because as negative chars UTF-8 bytes would fall below 0x20 and be masked too.
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    return out;
}

}  // namespace tavrolin::app
