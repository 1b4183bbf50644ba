#pragma once
// The one rule for text that arrives from the network on its way into a log line: whatever a
// peer sends stays on its own line and can neither start a new one nor drive a terminal.

#include <string>
#include <string_view>

namespace tavrolin::core {

// Quotes and backslashes get a backslash; line feed, carriage return, tab and NUL become \n, \r,
// \t and \0; other control characters (C0, DEL, C1), the Unicode line and paragraph separators
// and the bidirectional overrides become \u{hex}; a byte that is not part of valid UTF-8 becomes
// \x{hex}. Everything else passes unchanged.
std::string escaped_text(std::string_view text);

// The same in double quotes, as the server logs an unknown command ("" for an empty text).
std::string quote_escaped(std::string_view text);

}  // namespace tavrolin::core
