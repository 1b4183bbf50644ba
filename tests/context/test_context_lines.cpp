// The LINK and SENDER lines: what one copy writes the other reads back unchanged, and what a
// careless or hostile peer sends is read as far as it makes sense and no further.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/context/context_lines.hpp"

namespace tavrolin::testing {
namespace {

using app::DirectionTcpFigures;
using app::LinkSnapshot;

// The negotiated speed of 1000 is lower than the fastest mode, 2500, so a reader that mixed the
// two up would be noticed.
LinkSnapshot wired_gigabit() {
    LinkSnapshot link;
    link.kind = app::LinkKind::wired;
    link.mtu = 1500;
    link.speed_mbps = 1000;
    link.duplex = app::Duplex::full;
    link.modes = {1000, 2500};
    link.counters = {3, 0, 7};
    return link;
}

LinkSnapshot wifi() {
    LinkSnapshot link;
    link.kind = app::LinkKind::wireless;
    link.mtu = 1500;
    // The first counter is unknown and the second is a real zero. The written line must keep them
    // apart: it has collisions=0 but no crc key.
    link.counters = {std::nullopt, 0, 2};
    link.wireless = app::WirelessLink{{5180, 80}, {-58, 866.7, 780.0}};
    return link;
}

// Writes each snapshot, parses the line and expects an equal snapshot back. The empty one matters
// too, since a side that found no interface still has to send a line the other side can read.
TEST(LinkLine, WhatOneCopyWritesTheOtherReadsBack) {
    LinkSnapshot unknown;  // no interface found for the connection
    for (const auto& link : {wired_gigabit(), wifi(), unknown}) {
        const auto line = app::link_reply(link);
        ASSERT_TRUE(line.ends_with('\n')) << line;
        // The first newline found must be the last character, so the reply can be read as a single
        // line.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        EXPECT_EQ(app::parse_link_reply(line), link) << line;
    }
    // The rates travel as whole kilobits per second, so 866.7 Mbit/s is written as 866700 and
    // reads back as 866.7.
    EXPECT_EQ(app::link_reply(wifi()),
              "LINK kind=wireless mtu=1500 collisions=0 carrier=2 freq=5180 width=80 signal=-58 tx_kbps=866700 "
              "rx_kbps=780000\n");
    // For Wi-Fi the link rate is the transmit rate, 866.7, and not the receive rate, 780. For a
    // cable it is the negotiated speed.
    EXPECT_EQ(app::link_mbps(*app::parse_link_reply(app::link_reply(wifi()))), 866.7);
    EXPECT_EQ(app::link_mbps(*app::parse_link_reply(app::link_reply(wired_gigabit()))), 1000.0);
}

TEST(LinkLine, APeersLineIsReadAsFarAsItMakesSense) {
    struct Case {
        std::string line;
        // nullopt means that the line is no LINK line at all. A line with the right first word
        // yields a snapshot even if nothing else in it could be used.
        std::optional<LinkSnapshot> expected;
    };
    LinkSnapshot bare_wired;
    bare_wired.kind = app::LinkKind::wired;
    // Expected from a line where just the MTU is usable: the kind is an unfamiliar word and
    // becomes unknown, and the negative or non-numeric figures are dropped without spoiling the
    // rest.
    LinkSnapshot odd;
    odd.kind = app::LinkKind::unknown;
    odd.mtu = 9000;
    // Extra spaces, a carriage return, unknown keys and a key without a value are tolerated. An
    // MTU too large for 64 bits is left unset and not cut down to fit. The first word must match
    // exactly, so LINKS and link are refused.
    const Case cases[] = {
        {"LINK kind=wired\r\n", bare_wired},
        {"  LINK   kind=wired future=1 speed\n", bare_wired},
        {"LINK kind=ethernet mtu=9000 speed=-5 common=0 supported=x crc=-1 duplex=sideways\n", odd},
        {"LINK kind=wired mtu=99999999999999999999\n", bare_wired},
        {"LINK\n", LinkSnapshot{}},
        {"LINK kind=wired freq=5180\n", bare_wired},  // Wi-Fi figures belong to Wi-Fi only
        {"LINKS kind=wired\n", std::nullopt},
        {"link kind=wired\n", std::nullopt},
        {"", std::nullopt},
        {"HELLO 2 multistream\n", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(app::parse_link_reply(line), expected);
    }
}

TEST(SenderLine, TheRequestNamesThePortsAndNothingElse) {
    const std::vector<std::uint16_t> ports{40001, 5, 65535};
    EXPECT_EQ(app::sender_request(ports), "SENDER 40001 5 65535\n");
    // The ports come back in the order they were sent. The parser is given the line without its
    // newline.
    EXPECT_EQ(app::parse_sender_request("SENDER 40001 5 65535"), ports);
    EXPECT_EQ(app::parse_sender_request("SENDER +7"), std::vector<std::uint16_t>{7});
    std::string too_many = "SENDER";
    // The loop runs to i <= MAX_SENDER_PORTS and so adds one port more than the limit, which must
    // refuse the whole request and not shorten it.
    for (std::size_t i = 0; i <= app::MAX_SENDER_PORTS; ++i) too_many += " 1000";
    // Ports are read strictly, unlike the figures of a LINK line: 0 and 65536 lie just outside the
    // range, and 12x is refused, not read as 12.
    for (const std::string& bad : std::vector<std::string>{"SENDER", "SENDER 0", "SENDER 65536", "SENDER -1",
                                                           "SENDER 12x", "SENDERS 1", "sender 1", too_many})
        EXPECT_EQ(app::parse_sender_request(bad), std::nullopt) << bad;
}

TEST(SenderLine, TheFiguresTravelInWholeMicroseconds) {
    DirectionTcpFigures figures;
    figures.retransmitted_segments = 12;
    figures.data_segments_sent = 4000;
    // The percentage is not sent. The reader works it out again from the counts: 12 of 4000
    // segments is 0.3 percent.
    figures.retransmitted_pct = 0.3;
    figures.smoothed_rtt_ms = 0.3105;
    figures.min_rtt_ms = 0.05;
    figures.busy_us = 2'000'000;
    figures.receive_window_limited_us = 1'500'000;
    figures.send_buffer_limited_us = 0;
    const auto line = app::sender_reply(figures, 4);
    EXPECT_EQ(line, "SENDER streams=4 retrans=12 segs=4000 rtt_us=311 min_rtt_us=50 busy_us=2000000 "
                    "rwnd_us=1500000 sndbuf_us=0\n");
    auto expected = figures;
    // 0.3105 ms is 310.5 microseconds and is sent as 311, so the value read back is 0.311 and not
    // the original.
    expected.smoothed_rtt_ms = 0.311;
    EXPECT_EQ(app::parse_sender_reply(line), expected);

    // Figures that were not measured stay unset on the other side. With no count of sent segments
    // there is also no percentage to work out.
    DirectionTcpFigures older_kernel;
    older_kernel.retransmitted_segments = 2;
    older_kernel.smoothed_rtt_ms = 1.0;
    EXPECT_EQ(app::parse_sender_reply(app::sender_reply(older_kernel, 1)), older_kernel);

    // Each of these must read as no figures at all: zero streams, a stream count without figures,
    // figures without a stream count, another first word, and a stream count that is no number.
    for (const std::string& unknown : {app::sender_reply(figures, 0), std::string("SENDER streams=3\n"),
                                      std::string("SENDER retrans=1 segs=2\n"), std::string("RESULT 1 2\n"),
                                      std::string("SENDER streams=x retrans=1\n")})
        EXPECT_EQ(app::parse_sender_reply(unknown), std::nullopt) << unknown;
}

}  // namespace
}  // namespace tavrolin::testing
