/*
 * Runs a table of raw strings through escaped_text and checks that quote_escaped gives the same
 * escaped text between double quotes, so one row covers both functions.
 */
#include <gtest/gtest.h>

#include "core/log_text.hpp"

namespace tavrolin::core {
namespace {

struct EscapeCase {
    std::string text;
    std::string escaped;
};

TEST(EscapedText, KeepsEveryLineItsOwnAndEveryTerminalInert) {
    // The explicit length 7 keeps the NUL inside the string; literals are split after a hex escape
    // because a following hex digit would be read into it.
    const std::vector<EscapeCase> cases = {
        {"", ""},
        {"hello", "hello"},
        {"a\"b\\c\td\x01", "a\\\"b\\\\c\\td\\u{1}"},
        {"x\nERROR server: FORGED\r", "x\\nERROR server: FORGED\\r"},
        {std::string("nul\0end", 7), "nul\\0end"},
        {"\x1b[31mred\x7f", "\\u{1b}[31mred\\u{7f}"},
        {"B\xC3\xBCro \xE4\xB8\xAD \xF0\x9F\x98\x80", "B\xC3\xBCro \xE4\xB8\xAD \xF0\x9F\x98\x80"},  // printable UTF-8 passes
        {"\xC2\x9B" "2J", "\\u{9b}2J"},                                            // C1 CSI
        {"a\xE2\x80\xA8" "b\xE2\x80\xAE" "c", "a\\u{2028}b\\u{202e}c"},           // line separator, RTL override
        {"READ\xFF\xC3", "READ\\x{ff}\\x{c3}"},                                   // not UTF-8
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(escaped_text(text), escaped);
        EXPECT_EQ(quote_escaped(text), "\"" + escaped + "\"");
    }
}

}  // namespace
}  // namespace tavrolin::core
