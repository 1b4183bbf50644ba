#pragma once
// Bytes from a peer shown as text: valid UTF-8 passes unchanged, every ill-formed sequence becomes
// one U+FFFD.

#include <string>
#include <string_view>

namespace tavrolin::app {

std::string utf8_lossy(std::string_view bytes);

}  // namespace tavrolin::app
