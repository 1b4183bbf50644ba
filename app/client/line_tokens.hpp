#pragma once
// Splitting a reply line from a peer into its words.

#include <string_view>
#include <vector>

namespace tavrolin::app {

// The words of `line`, separated by runs of Unicode white space; none for a blank line.
std::vector<std::string_view> split_white_space(std::string_view line);

}  // namespace tavrolin::app
