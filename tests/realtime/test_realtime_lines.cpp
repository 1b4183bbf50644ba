// The real-time datagram and the session's lines: what one end writes the other reads back, and
// what is not ours is refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/realtime/realtime_lines.hpp"
#include "app/realtime/realtime_packet.hpp"

namespace tavrolin::app {
namespace {

// `size` covers header and payload together, so the same helper makes full, header-only and
// oversized datagrams; the bytes after the header stay zero.
std::vector<std::uint8_t> datagram_of(const RealtimePacket& packet, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    write_realtime_header(bytes, packet);
    return bytes;
}

TEST(RealtimePacket, RoundTripsAndRefusesWhatIsNotOurs) {
    // The token has its top bit set, the sequence is above the signed 32-bit maximum of 2147483647
    // and the time is negative, so a field that is narrowed or read with the wrong sign breaks the
    // equality.
    const RealtimePacket packet{RealtimePeriod::Both, 0xfedcba9876543210ULL, 4'000'000'001u, -1234567};
    EXPECT_EQ(parse_realtime_packet(datagram_of(packet, CALL_PROFILE.payload_bytes)), packet);
    EXPECT_EQ(parse_realtime_packet(datagram_of(packet, REALTIME_HEADER_SIZE)), packet);

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    // Each spoiled copy differs from an accepted datagram in one byte, so the refusal can only
    // come from the check on that byte.
    auto bad_magic = datagram_of(packet, 100);
    bad_magic[0] = 'X';
    auto bad_version = datagram_of(packet, 100);
    bad_version[4] = 2;
    auto bad_period = datagram_of(packet, 100);
    bad_period[5] = REALTIME_PERIOD_COUNT;
    auto cut_short = datagram_of(packet, REALTIME_HEADER_SIZE);
    cut_short.pop_back();
    const std::vector<Case> refused = {
        {"empty", {}},
        {"short", cut_short},
        {"too long", datagram_of(packet, REALTIME_MAX_DATAGRAM + 1)},
        {"other magic", bad_magic},
        {"other version", bad_version},
        {"unknown period", bad_period},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_realtime_packet(std::span<const std::uint8_t>(c.bytes)));
    }
}

TEST(RealtimeLines, SessionLinesRoundTrip) {
    EXPECT_EQ(realtime_request("game"), "REALTIME game\n");
    EXPECT_EQ(parse_realtime_request("REALTIME call")->name, "call");
    // The doubled space is deliberate: the parser has to take a run of spaces as one separator.
    EXPECT_EQ(parse_realtime_request("REALTIME  game")->payload_bytes, GAME_PROFILE.payload_bytes);
    for (const auto* refused : {"REALTIME", "REALTIME voice", "REALTIME call extra", "LINK"})
        EXPECT_FALSE(parse_realtime_request(refused)) << refused;

    EXPECT_EQ(realtime_reply(0xabc), "REALTIME 0000000000000abc\n");
    EXPECT_EQ(parse_realtime_reply("REALTIME 0000000000000abc\n"), 0xabcu);
    // The second and third texts keep the full 16 characters, so length alone cannot refuse them:
    // one ends in a letter that is no hex digit, the other starts with a sign that a lenient
    // number parser would take.
    for (const auto* refused : {"REALTIME abc", "REALTIME 0000000000000abg", "REALTIME +000000000000abc", "PONG"})
        EXPECT_FALSE(parse_realtime_reply(refused)) << refused;

    const PeriodCounts sent{250, 500, 499, 0};
    EXPECT_EQ(done_request(sent), "DONE 250 500 499 0\n");
    EXPECT_EQ(parse_done_request(done_request(sent)), sent);
    EXPECT_FALSE(parse_done_request("DONE 1 2 3"));
    EXPECT_FALSE(parse_done_request("DONE 1 2 3 -4"));

    ServerPeriods periods;
    periods.sent = {250, 500, 0, 0};
    // The figures agree with each other: 248 received and 2 lost make 250 sent, and 2 / 250 is 0.8
    // %.
    periods.received[0] = StreamFigures{.sent = 250, .received = 248, .lost = 2, .duplicates = 1, .reordered = 3,
                                        .max_burst = 2, .loss_runs = 1, .late = 1, .loss_pct = 0.8, .jitter_ms = 0.125,
                                        .pdv_p50_ms = 0.25, .pdv_p95_ms = 1.5, .pdv_p99_ms = 2};
    // The delay variation is left unset while the loss is a set zero, so the line has to keep "no
    // figure" and "zero" apart.
    periods.received[1] = StreamFigures{.sent = 500, .received = 500, .loss_pct = 0, .jitter_ms = 3.001};
    const auto line = figures_reply(periods);
    EXPECT_EQ(parse_figures_reply(line), periods) << line;
    EXPECT_FALSE(parse_figures_reply("FIGURES 1 2 3"));
    auto broken = line;
    broken.replace(broken.find("125"), 3, "x25");
    EXPECT_FALSE(parse_figures_reply(broken));
}

}  // namespace
}  // namespace tavrolin::app
