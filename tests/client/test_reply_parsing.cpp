// The pure pieces of the client: reply-line parsers, stream clamping, rates, lossy text.

#include <gtest/gtest.h>

#include "app/client/probe.hpp"
#include "app/client/speed_test.hpp"
#include "app/client/streams.hpp"
#include "app/records/utf8_lossy.hpp"

namespace tavrolin::app {
namespace {

// Exercises the client's text and number helpers through tables of input and expected output, with
// no sockets or runtime. The two reply parsers share one contract: a usable line gives a value,
// and a malformed or overflowing one gives an empty optional. A row without an expected value
// therefore means the line must be rejected.
struct HelloCase {
    const char* line;
    std::optional<PeerCaps> expected;
};

TEST(ParseHello, ReadsVersionAndCapabilitiesOrNothing) {
    // One plus sign is accepted but two are not, and 4294967295 is the largest version that fits
    // 32 bits. The no-break space C2 A0 and the ideographic space E3 80 80 separate words as
    // blanks do. That literal is split before the 3 because a hex escape would otherwise swallow
    // the digit.
    const std::vector<HelloCase> cases = {
        {"HELLO 2 multistream\n", PeerCaps{2, {"multistream"}}},
        {"HELLO 2", PeerCaps{2, {}}},
        {"  HELLO \t +7   a  b \r\n", PeerCaps{7, {"a", "b"}}},
        {"HELLO 4294967295", PeerCaps{4294967295u, {}}},
        {"HELLO\xC2\xA0" "3\xE3\x80\x80x", PeerCaps{3, {"x"}}},
        {"HELLO", std::nullopt},
        {"HELLO x", std::nullopt},
        {"HELLO -1", std::nullopt},
        {"HELLO 4294967296", std::nullopt},
        {"HELLO ++2", std::nullopt},
        {"hello 2", std::nullopt},
        {"HELLOX 2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hello(c.line), c.expected) << c.line;
}

struct ResultCase {
    const char* line;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> expected;
};

TEST(ParseUploadResult, ReadsBothNumbersOrNothing) {
    // Words after the second number are ignored. The byte count may reach 18446744073709551615,
    // the 64-bit maximum; one more is rejected instead of wrapping to 0.
    const std::vector<ResultCase> cases = {
        {"RESULT 5000 900\n", std::pair<std::uint64_t, std::uint64_t>{5000, 900}},
        {" RESULT +1  2 extra words\r\n", std::pair<std::uint64_t, std::uint64_t>{1, 2}},
        {"RESULT 18446744073709551615 0", std::pair<std::uint64_t, std::uint64_t>{18446744073709551615ull, 0}},
        {"RESULT 18446744073709551616 0", std::nullopt},
        {"RESULT 5000", std::nullopt},
        {"RESULT 5000 x", std::nullopt},
        {"RESULT -5 1", std::nullopt},
        {"result 5 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_upload_result(c.line);
        // Stops the test on a mismatch, so the comparisons below never read an empty expected
        // value.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line;
        if (parsed) {
            EXPECT_EQ(parsed->bytes, c.expected->first) << c.line;
            EXPECT_EQ(parsed->millis, c.expected->second) << c.line;
        }
    }
}

TEST(ClampStreams, KeepsOneToSixteen) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {0, 1}, {1, 1}, {4, 4}, {16, 16}, {17, 16}, {40, 16}, {4294967295u, 16}};
    for (auto [requested, used] : cases) EXPECT_EQ(clamp_streams(requested), used) << requested;
}

TEST(Mbps, UsesDecimalMegabitsAndIsZeroWithoutTime) {
    // 1,250,000,000 bytes are 10,000 million bits, which over 10 s makes 1000.
    EXPECT_DOUBLE_EQ(mbps(1'250'000'000, 10.0), 1000.0);
    EXPECT_DOUBLE_EQ(mbps(125'000, 1.0), 1.0);
    // Zero seconds gives 0 instead of the infinity a floating-point division would produce.
    EXPECT_DOUBLE_EQ(mbps(5000, 0.0), 0.0);
}

TEST(Utf8Lossy, KeepsValidTextAndReplacesEachBadSequenceOnce) {
    // EF BF BD is the replacement character. A valid beginning that is cut short, such as E2 82 or
    // F0 9F 98, becomes one replacement, while C0 can begin no sequence, so it and the byte after
    // it are replaced separately.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"READY\r", "READY\r"},
        {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        {"A\xFF" "B", "A\xEF\xBF\xBD" "B"},
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},           // truncated sequence: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong: each byte replaced
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"ok\xF0\x9F\x98", "ok\xEF\xBF\xBD"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(utf8_lossy(bytes), text);
}

}  // namespace
}  // namespace tavrolin::app
