#pragma once
// Splitting a protocol line into its words.

#include <string_view>
#include <vector>

namespace tavrolin::core {

// The words of `line`, separated by runs of Unicode white space; none for a blank line.
std::vector<std::string_view> split_white_space(std::string_view line);

}  // namespace tavrolin::core
