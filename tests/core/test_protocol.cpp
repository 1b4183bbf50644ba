/*
 * Checks the text side of the protocol without a socket: how parse_command sorts a command line
 * and reads its number, the exact bytes of replies and requests, and which byte sequences
 * is_valid_utf8 accepts.
 */
#include <gtest/gtest.h>

#include "core/protocol.hpp"

namespace tavrolin::core {
namespace {

// The last two fields default to the protocol's own values, so a row gives a number only where it
// matters; LATENCY rows must fill in download_secs to reach latency_rounds.
struct CommandCase {
    std::string line;
    CommandKind kind;
    std::uint64_t download_secs = DEFAULT_DOWNLOAD_SECS;
    std::uint32_t latency_rounds = DEFAULT_LATENCY_ROUNDS;
};

TEST(ParseCommand, FollowsTheMatchingOrderAndDefaults) {
    // A malformed, negative or too large number falls back to the default: 18446744073709551615,
    // the largest 64-bit value, is kept, one more gives 10 seconds, and 4294967296, one past 32
    // bits, gives 20 rounds. Zero is a real value and stays 0.
    const std::vector<CommandCase> cases = {
        {"UPLOAD 15\n", CommandKind::Upload},
        {"UPLOAD", CommandKind::Upload},
        {"UPLOADING", CommandKind::Upload},
        {"  DOWNLOAD 3  \r\n", CommandKind::Download, 3},
        {"DOWNLOAD +3", CommandKind::Download, 3},
        {"DOWNLOAD -3", CommandKind::Download, 10},
        {"DOWNLOAD x", CommandKind::Download, 10},
        {"DOWNLOAD +", CommandKind::Download, 10},
        {"DOWNLOAD  ", CommandKind::Unknown},  // trimmed to "DOWNLOAD": no space left
        {"DOWNLOAD 0", CommandKind::Download, 0},
        {"DOWNLOAD 18446744073709551615", CommandKind::Download, 18446744073709551615ull},
        {"DOWNLOAD 18446744073709551616", CommandKind::Download, 10},
        {"DOWNLOAD  7 ", CommandKind::Download, 7},
        {"LATENCY 0", CommandKind::Latency, 10, 0},
        {"LATENCY abc", CommandKind::Latency, 10, 20},
        {"LATENCY 4294967296", CommandKind::Latency, 10, 20},
        {"LATENCY +5\r\n", CommandKind::Latency, 10, 5},
        {"HELLO 2", CommandKind::Hello},
        {"HELLO", CommandKind::Hello},
        {"HELLOTHERE", CommandKind::Hello},
        {"\xE2\x80\x83HELLO 7\xC2\xA0", CommandKind::Hello},  // Unicode white space trims too
        {"hello 2", CommandKind::Unknown},
        {"DOWNLOAD", CommandKind::Unknown},
        {"LATENCY", CommandKind::Unknown},
        {"", CommandKind::Unknown},
        {"PING", CommandKind::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto command = parse_command(c.line);
        EXPECT_EQ(command.kind, c.kind);
        if (c.kind == CommandKind::Download) {
            EXPECT_EQ(command.download_secs, c.download_secs);
        }
        if (c.kind == CommandKind::Latency) {
            EXPECT_EQ(command.latency_rounds, c.latency_rounds);
        }
    }
}

TEST(ProtocolText, RepliesAndRequestsAreByteExact) {
    EXPECT_EQ(hello_reply(), "HELLO 2 multistream\n");
    EXPECT_EQ(hello_reply().size(), 20u);
    EXPECT_EQ(result_reply(5000000, 2500), "RESULT 5000000 2500\n");
    EXPECT_EQ(hello_request(2), "HELLO 2\n");
    EXPECT_EQ(upload_request(15), "UPLOAD 15\n");
    EXPECT_EQ(download_request(15), "DOWNLOAD 15\n");
    EXPECT_EQ(latency_request(20), "LATENCY 20\n");
    // The sizes include the line feed, so a client can read exactly 6 or 5 bytes.
    EXPECT_EQ(READY_REPLY.size(), 6u);
    EXPECT_EQ(PONG_REPLY.size(), 5u);
}

TEST(Utf8, AcceptsWellFormedAndRejectsMalformed) {
    EXPECT_TRUE(is_valid_utf8("HELLO B\xC3\xBCro \xE4\xB8\xAD \xF0\x9F\x98\x80"));
    // In order: a byte UTF-8 never uses, a lead byte alone, an overlong slash, a surrogate
    // (U+D800), a value past U+10FFFF (U+110000) and a three-byte character cut short.
    for (std::string bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_valid_utf8(bad));
    }
}

}  // namespace
}  // namespace tavrolin::core
