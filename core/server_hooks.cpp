/*
 * Tells HTTP request lines from other first lines by prefix alone.
 */
#include "core/server_hooks.hpp"

#include <array>

namespace tavrolin::core {

bool is_http_request_line(std::string_view line) {
    // Case-sensitive; the space keeps "GETX" out.
    constexpr std::array<std::string_view, 3> methods{"GET ", "POST ", "HEAD "};
    for (const auto method : methods)
        if (line.starts_with(method)) return true;
    return false;
}

}  // namespace tavrolin::core
