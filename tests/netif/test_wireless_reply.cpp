// nl80211's replies for a Wi-Fi interface, parsed from their bytes. The replies are built here the
// way the kernel builds them (netlink header, generic netlink header, then attributes, nested
// where the kernel nests them), with libnl's own message builders; each carries the attributes a
// real reply has around the figures, the network's name and the access point's address among them.

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/netif/wireless_link.hpp"
#include "app/netif/wireless_reply.hpp"

namespace tavrolin::testing {
namespace {

using app::WirelessChannel;
using app::WirelessStation;
using Attributes = std::function<void(nl_msg*)>;

// nl80211's family number differs per boot; the parser does not look at it.
constexpr int NL80211_FAMILY = 28;
const std::uint8_t ACCESS_POINT[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// An array and not a pointer, so sizeof gives its length: 5, with the terminating zero included.
constexpr char NETWORK_NAME[] = "Home";

// Builds one complete message: both headers, the interface index, then whatever `attributes`
// appends. The helpers below only return functions; nothing is written until this one calls them
// with the open message.
std::vector<std::uint8_t> reply(std::uint8_t command, const Attributes& attributes) {
    const std::unique_ptr<nl_msg, void (*)(nl_msg*)> message(nlmsg_alloc(), nlmsg_free);
    // This has to come before any attribute, because attributes are appended behind the headers it
    // lays down. The header length of 0 means there is no user header between the generic netlink
    // header and the first attribute.
    genlmsg_put(message.get(), 0, 1, NL80211_FAMILY, 0, NLM_F_MULTI, command, 1);
    nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, 3);
    attributes(message.get());
    // Read after the attributes are in, since each of them raises nlmsg_len, which then covers the
    // whole message with its header.
    const auto* header = nlmsg_hdr(message.get());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
    // The bytes still belong to the message, so they are copied into the vector before the
    // unique_ptr frees it on return.
    return {bytes, bytes + header->nlmsg_len};
}

// A station reply's STA_INFO, and within it the two bitrates, as the kernel nests them.
Attributes station(const Attributes& info) {
    // `info` is captured by value because the returned function is run after the argument it came
    // from may be gone.
    return [info](nl_msg* message) {
        nla_put(message, NL80211_ATTR_MAC, sizeof(ACCESS_POINT), ACCESS_POINT);
        // What is put between start and end becomes a child of STA_INFO, as the end call fills in
        // the nest's length. The MAC, put before it, stays a sibling.
        auto* nest = nla_nest_start(message, NL80211_ATTR_STA_INFO);
        // Present whatever `info` adds, so the case with nothing measured yet still has a STA_INFO
        // with content and differs from the one that has none.
        nla_put_u32(message, NL80211_STA_INFO_INACTIVE_TIME, 40);
        info(message);
        nla_nest_end(message, nest);
    };
}

// `type` says whether this is the transmit or the receive rate. It has to run inside the function
// given to station(), while the STA_INFO nest is open, to end up in the right place.
Attributes bitrate(int type, const Attributes& rate) {
    return [type, rate](nl_msg* message) {
        auto* nest = nla_nest_start(message, type);
        rate(message);
        nla_nest_end(message, nest);
    };
}

// Runs the parts in the order given, so that is their order in the message. An empty list adds
// nothing.
Attributes all(std::vector<Attributes> parts) {
    return [parts](nl_msg* message) {
        for (const auto& part : parts) part(message);
    };
}

Attributes u8(int type, std::uint8_t value) { return [=](nl_msg* m) { nla_put_u8(m, type, value); }; }
Attributes u16(int type, std::uint16_t value) { return [=](nl_msg* m) { nla_put_u16(m, type, value); }; }
Attributes u32(int type, std::uint32_t value) { return [=](nl_msg* m) { nla_put_u32(m, type, value); }; }
// An attribute that is present but has a header and no payload, for testing the parser's length
// checks.
Attributes empty(int type) { return [=](nl_msg* m) { nla_put(m, type, 0, nullptr); }; }
// A signal travels as a signed number in an unsigned byte: -60 becomes 0xC4, or 196, and the
// parser has to turn it back.
Attributes dbm(int type, int value) { return u8(type, static_cast<std::uint8_t>(static_cast<std::int8_t>(value))); }

// A VHT rate as the kernel describes it besides its bitrate: MCS, streams, width.
Attributes vht_rate(std::uint32_t bitrate32) {
    // The bitrate is in units of 100 kbit/s, so 8667 stands for 866.7 Mbit/s. The other attributes
    // are there to be passed over, as no expected value depends on them.
    return all({u32(NL80211_RATE_INFO_BITRATE32, bitrate32), u8(NL80211_RATE_INFO_VHT_MCS, 9),
                u8(NL80211_RATE_INFO_VHT_NSS, 2), [](nl_msg* m) { nla_put_flag(m, NL80211_RATE_INFO_80_MHZ_WIDTH); }});
}

// The average signal wins over the last one when both are there: -60 and -58 give -58. Malformed
// parts are not treated alike. A signal without its byte refuses the whole reply, while a 32-bit
// bitrate with only two bytes costs just that rate and keeps the signal of -50. A station with
// nothing measured is accepted with all its figures empty, which is not the same as a refusal.
TEST(WirelessReply, Stations) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::optional<WirelessStation> expected;  // none: the reply is refused
    };
    const Case cases[] = {
        {"5 GHz, two streams of VHT, with an average signal",
         reply(NL80211_CMD_NEW_STATION,
               station(all({dbm(NL80211_STA_INFO_SIGNAL, -60), dbm(NL80211_STA_INFO_SIGNAL_AVG, -58),
                            bitrate(NL80211_STA_INFO_TX_BITRATE, vht_rate(8667)),
                            bitrate(NL80211_STA_INFO_RX_BITRATE, vht_rate(6500))}))),
         WirelessStation{-58, 866.7, 650.0}},
        {"an older driver: last signal only, 16-bit legacy rate, no receive rate",
         reply(NL80211_CMD_NEW_STATION,
               station(all({dbm(NL80211_STA_INFO_SIGNAL, -74),
                            bitrate(NL80211_STA_INFO_TX_BITRATE, u16(NL80211_RATE_INFO_BITRATE, 540))}))),
         WirelessStation{-74, 54.0, std::nullopt}},
        {"a rate beyond 16 bits comes in the 32-bit field alone",
         reply(NL80211_CMD_NEW_STATION,
               station(all({dbm(NL80211_STA_INFO_SIGNAL, -41),
                            bitrate(NL80211_STA_INFO_TX_BITRATE, u32(NL80211_RATE_INFO_BITRATE32, 72060)),
                            bitrate(NL80211_STA_INFO_RX_BITRATE, u32(NL80211_RATE_INFO_BITRATE32, 68060))}))),
         WirelessStation{-41, 7206.0, 6806.0}},
        {"associated a moment ago: nothing measured yet",
         reply(NL80211_CMD_NEW_STATION, station([](nl_msg*) {})), WirelessStation{}},
        {"no station information", reply(NL80211_CMD_NEW_STATION, [](nl_msg*) {}), std::nullopt},
        {"a signal attribute too short for its byte",
         reply(NL80211_CMD_NEW_STATION, station(empty(NL80211_STA_INFO_SIGNAL))), std::nullopt},
        {"a bitrate too short for its word: no rate, the rest kept",
         reply(NL80211_CMD_NEW_STATION,
               station(all({dbm(NL80211_STA_INFO_SIGNAL, -50),
                            bitrate(NL80211_STA_INFO_TX_BITRATE, u16(NL80211_RATE_INFO_BITRATE32, 1))}))),
         WirelessStation{-50, std::nullopt, std::nullopt}},
        {"an interface reply", reply(NL80211_CMD_NEW_INTERFACE, u32(NL80211_ATTR_WIPHY_FREQ, 2412)), std::nullopt},
    };
    for (const auto& [name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        const auto parsed = app::parse_station_reply(bytes);
        // Ends the test on a mismatch, so `*parsed` below is only reached when there is a value.
        // The error is read only when there is none.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << (parsed ? "" : parsed.error());
        if (expected) {
            EXPECT_EQ(*parsed, *expected);
        }
    }
}

TEST(WirelessReply, Interfaces) {
    // Adds the network's name and the interface type behind the figures, so the parser meets
    // attributes it has to skip. The list is taken by value because it is extended here.
    const auto named = [](std::vector<Attributes> parts) {
        // An SSID on the wire has a length and no terminating zero, so one byte is left off and
        // "Home" goes out as 4 bytes.
        parts.push_back([](nl_msg* m) { nla_put(m, NL80211_ATTR_SSID, sizeof(NETWORK_NAME) - 1, NETWORK_NAME); });
        parts.push_back(u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION));
        return all(std::move(parts));
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::optional<WirelessChannel> expected;
    };
    // Kept in a variable because two cases below cut it short. The first 28 bytes are the netlink
    // header (16), the generic header (4) and the interface index (8). A cut at 30 therefore falls
    // inside the next attribute's header, and one at 16 leaves no generic header. In both,
    // nlmsg_len still claims the full length.
    const auto five_gigahertz = reply(NL80211_CMD_NEW_INTERFACE, named({u32(NL80211_ATTR_WIPHY_FREQ, 5180),
                                                                         u32(NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_80)}));
    // An unknown width such as 99 leaves only the width empty and keeps the frequency, while a
    // frequency of the wrong size refuses the reply. Without a channel the result is an empty
    // WirelessChannel, not an error.
    const Case cases[] = {
        {"5 GHz, 80 MHz wide", five_gigahertz, WirelessChannel{5180, 80}},
        {"2.4 GHz without HT", reply(NL80211_CMD_NEW_INTERFACE, named({u32(NL80211_ATTR_WIPHY_FREQ, 2412),
                                                                      u32(NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_20_NOHT)})),
         WirelessChannel{2412, 20}},
        {"6 GHz, 160 MHz wide", reply(NL80211_CMD_NEW_INTERFACE, named({u32(NL80211_ATTR_WIPHY_FREQ, 5955),
                                                                       u32(NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_160)})),
         WirelessChannel{5955, 160}},
        {"80+80 counts both halves", reply(NL80211_CMD_NEW_INTERFACE, named({u32(NL80211_ATTR_WIPHY_FREQ, 5500),
                                                                            u32(NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_80P80)})),
         WirelessChannel{5500, 160}},
        {"a width this build does not know", reply(NL80211_CMD_NEW_INTERFACE, named({u32(NL80211_ATTR_WIPHY_FREQ, 5180),
                                                                                    u32(NL80211_ATTR_CHANNEL_WIDTH, 99)})),
         WirelessChannel{5180, std::nullopt}},
        {"not associated: no channel", reply(NL80211_CMD_NEW_INTERFACE, named({})), WirelessChannel{}},
        {"a frequency too short for its word", reply(NL80211_CMD_NEW_INTERFACE, u16(NL80211_ATTR_WIPHY_FREQ, 2412)),
         std::nullopt},
        {"cut off in the middle", {five_gigahertz.begin(), five_gigahertz.begin() + 30}, std::nullopt},
        {"only the netlink header", {five_gigahertz.begin(), five_gigahertz.begin() + 16}, std::nullopt},
        {"a station reply", reply(NL80211_CMD_NEW_STATION, station([](nl_msg*) {})), std::nullopt},
    };
    for (const auto& [name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        const auto parsed = app::parse_interface_reply(bytes);
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << (parsed ? "" : parsed.error());
        if (expected) {
            EXPECT_EQ(*parsed, *expected);
        }
    }
}

// The frequencies lie towards the edges of the bands, with 5885 and 5955 on the two sides of the
// step from 5 to 6 GHz. One outside every band, 0 included, gives no name.
TEST(WirelessReply, Bands) {
    struct Case {
        int frequency_mhz;
        std::optional<std::string_view> band;
    };
    const Case cases[] = {
        {2412, "2.4 GHz"}, {2484, "2.4 GHz"}, {5180, "5 GHz"}, {5885, "5 GHz"}, {5955, "6 GHz"},
        {7115, "6 GHz"},   {58320, "60 GHz"}, {900, std::nullopt},   {0, std::nullopt},
    };
    for (const auto& [frequency, band] : cases) {
        SCOPED_TRACE(frequency);
        EXPECT_EQ(app::wifi_band(frequency), band);
    }
}

TEST(WirelessReply, LoopbackIsNoWifi) {
    const auto link = app::read_wireless_link("lo");
    ASSERT_FALSE(link);
    // Only the start of the message is fixed, since the reason after the colon depends on the
    // machine, for instance on whether its kernel has nl80211 at all.
    EXPECT_TRUE(link.error().starts_with("Cannot read the Wi-Fi link of lo: ")) << link.error();
}

}  // namespace
}  // namespace tavrolin::testing
