#pragma once
// Text that arrives from the network (peer names, ids) on its way to a terminal or a log line.

#include <string>
#include <string_view>

namespace tavrolin::app {

// Control characters become '?': a peer could otherwise drive the terminal or forge log lines.
std::string printable(std::string_view text);

}  // namespace tavrolin::app
