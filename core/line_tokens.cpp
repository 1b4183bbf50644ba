#include "core/line_tokens.hpp"

#include <cstddef>

#include "core/protocol.hpp"

namespace tavrolin::core {
namespace {

// Bytes of white space at the front of `text`, 0 when none. The protocol's trimming knows the
// white-space set; a window of 3 bytes holds the longest white-space character in UTF-8.
std::size_t leading_white_space(std::string_view text) {
    const auto window = text.substr(0, 3);
    const auto rest = trim_white_space(window);
    return rest.empty() ? window.size() : static_cast<std::size_t>(rest.data() - window.data());
}

}  // namespace

std::vector<std::string_view> split_white_space(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (const auto gap = leading_white_space(line.substr(at))) {
            at += gap;
            continue;
        }
        const std::size_t start = at;
        while (at < line.size() && leading_white_space(line.substr(at)) == 0) ++at;
        words.push_back(line.substr(start, at - start));
    }
    return words;
}

}  // namespace tavrolin::core
