/*
 * Turns the raw bytes of one nl80211 message into a channel or station record, and names the band
 * of a frequency. Both parsers hand the bytes to Attributes, which checks the headers and the
 * command before libnl sorts the top-level attributes by type; the station parser then descends
 * through two nested levels, station info and rate info. A message of the wrong shape or command
 * is a failure, while a missing figure only leaves its field empty.
 */
#include "app/netif/wireless_reply.hpp"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <netlink/attr.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tavrolin::app {
namespace {

// The attributes of a message, copied to memory aligned for netlink's headers and parsed by
// libnl, whose policy rejects an attribute too short for its type.
class Attributes {
public:
    // Each early return leaves valid_ false and the table full of nulls, so a rejected message
    // looks the same to callers whatever was wrong with it.
    Attributes(std::span<const std::uint8_t> message, std::uint8_t command) {
        constexpr std::size_t HEADERS = NLMSG_HDRLEN + GENL_HDRLEN;
        if (message.size() < HEADERS) return;
        // Rounds up to whole 32-bit words, which gives the four-byte alignment a byte span does
        // not promise: 37 bytes take (37 + 3) / 4 = 10 words.
        storage_.resize((message.size() + 3) / 4);
        std::memcpy(storage_.data(), message.data(), message.size());
        const auto* header = reinterpret_cast<const nlmsghdr*>(storage_.data());
        // nlmsg_len is the message's own claim. Below HEADERS the subtraction further down would
        // wrap; above the copied size libnl would read past the buffer. Bytes after nlmsg_len are
        // ignored.
        if (header->nlmsg_len < HEADERS || header->nlmsg_len > message.size()) return;
        const auto* generic = reinterpret_cast<const genlmsghdr*>(reinterpret_cast<const char*>(header) + NLMSG_HDRLEN);
        if (generic->cmd != command) return;
        auto* first = reinterpret_cast<nlattr*>(reinterpret_cast<char*>(storage_.data()) + HEADERS);
        // libnl stores pointers into storage_ rather than copies, and skips types above
        // NL80211_ATTR_MAX, so attributes newer than the build's headers do no harm.
        valid_ = nla_parse(top_.data(), NL80211_ATTR_MAX, first, static_cast<int>(header->nlmsg_len - HEADERS),
                           top_policy()) == 0;
    }

    bool valid() const { return valid_; }
    // Null when the message lacks the attribute. The pointer leads into storage_, so it must not
    // outlive this object, and type is not checked against the table's size.
    nlattr* operator[](int type) const { return top_[static_cast<std::size_t>(type)]; }

private:
    static nla_policy* top_policy() {
        // Built once, on first use. Types left out stay zero, which is NLA_UNSPEC, and get no
        // length check, so an attribute read with nla_get_u32 needs its entry here.
        static auto policy = [] {
            std::array<nla_policy, NL80211_ATTR_MAX + 1> policy{};
            policy[NL80211_ATTR_WIPHY_FREQ].type = NLA_U32;
            policy[NL80211_ATTR_CHANNEL_WIDTH].type = NLA_U32;
            policy[NL80211_ATTR_STA_INFO].type = NLA_NESTED;
            return policy;
        }();
        return policy.data();
    }

    std::vector<std::uint32_t> storage_;
    std::array<nlattr*, NL80211_ATTR_MAX + 1> top_{};
    bool valid_ = false;
};

// The kernel sends an enumerator, not megahertz, so the value cannot be used directly. One this
// switch does not know gives no width instead of a wrong one.
std::optional<int> width_mhz(std::uint32_t width) {
    switch (width) {
        case NL80211_CHAN_WIDTH_20_NOHT:
        case NL80211_CHAN_WIDTH_20: return 20;
        case NL80211_CHAN_WIDTH_40: return 40;
        case NL80211_CHAN_WIDTH_80: return 80;
        case NL80211_CHAN_WIDTH_80P80:  // two 80 MHz halves, 160 MHz in all
        case NL80211_CHAN_WIDTH_160: return 160;
        case NL80211_CHAN_WIDTH_320: return 320;
        case NL80211_CHAN_WIDTH_5: return 5;
        case NL80211_CHAN_WIDTH_10: return 10;
        case NL80211_CHAN_WIDTH_1: return 1;
        case NL80211_CHAN_WIDTH_2: return 2;
        case NL80211_CHAN_WIDTH_4: return 4;
        case NL80211_CHAN_WIDTH_8: return 8;
        case NL80211_CHAN_WIDTH_16: return 16;
        default: return std::nullopt;
    }
}

// Takes null because the station parser passes table entries on without looking whether the driver
// supplied them.
std::optional<double> bitrate_mbps(nlattr* rate_info) {
    if (!rate_info) return std::nullopt;
    static auto policy = [] {
        std::array<nla_policy, NL80211_RATE_INFO_MAX + 1> policy{};
        policy[NL80211_RATE_INFO_BITRATE].type = NLA_U16;
        policy[NL80211_RATE_INFO_BITRATE32].type = NLA_U32;
        return policy;
    }();
    std::array<nlattr*, NL80211_RATE_INFO_MAX + 1> rate{};
    if (nla_parse_nested(rate.data(), NL80211_RATE_INFO_MAX, rate_info, policy.data()) != 0) return std::nullopt;
    // Both in units of 100 kbit/s; the 16-bit one overflows above 6.5 Gbit/s.
    if (rate[NL80211_RATE_INFO_BITRATE32]) return nla_get_u32(rate[NL80211_RATE_INFO_BITRATE32]) / 10.0;
    // Reached only when the 32-bit rate is absent. A value of 8667 becomes 866.7 Mbit/s.
    if (rate[NL80211_RATE_INFO_BITRATE]) return nla_get_u16(rate[NL80211_RATE_INFO_BITRATE]) / 10.0;
    return std::nullopt;
}

}  // namespace

Result<WirelessChannel> parse_interface_reply(std::span<const std::uint8_t> message) {
    const Attributes attributes(message, NL80211_CMD_NEW_INTERFACE);
    if (!attributes.valid()) return fail("Not an nl80211 interface reply");
    WirelessChannel channel;
    if (auto* frequency = attributes[NL80211_ATTR_WIPHY_FREQ]) {
        // Capped while still unsigned, so a huge value cannot turn negative in the cast. 5180
        // passes unchanged; anything over the cap becomes 1,000,000, which wifi_band puts in no
        // band.
        channel.frequency_mhz = static_cast<int>(std::min<std::uint32_t>(nla_get_u32(frequency), 1'000'000));
    }
    if (auto* width = attributes[NL80211_ATTR_CHANNEL_WIDTH]) channel.width_mhz = width_mhz(nla_get_u32(width));
    return channel;
}

Result<WirelessStation> parse_station_reply(std::span<const std::uint8_t> message) {
    const Attributes attributes(message, NL80211_CMD_NEW_STATION);
    if (!attributes.valid() || !attributes[NL80211_ATTR_STA_INFO]) return fail("Not an nl80211 station reply");
    static auto policy = [] {
        std::array<nla_policy, NL80211_STA_INFO_MAX + 1> policy{};
        policy[NL80211_STA_INFO_SIGNAL].type = NLA_U8;
        policy[NL80211_STA_INFO_SIGNAL_AVG].type = NLA_U8;
        policy[NL80211_STA_INFO_TX_BITRATE].type = NLA_NESTED;
        policy[NL80211_STA_INFO_RX_BITRATE].type = NLA_NESTED;
        return policy;
    }();
    std::array<nlattr*, NL80211_STA_INFO_MAX + 1> info{};
    if (nla_parse_nested(info.data(), NL80211_STA_INFO_MAX, attributes[NL80211_ATTR_STA_INFO], policy.data()) != 0) {
        return fail("Not an nl80211 station reply");
    }
    WirelessStation station;
    // The kernel sends dBm as a signed byte in an unsigned one.
    auto* signal = info[NL80211_STA_INFO_SIGNAL_AVG] ? info[NL80211_STA_INFO_SIGNAL_AVG] : info[NL80211_STA_INFO_SIGNAL];
    // The cast to int8_t restores the sign: 196 arrives for 196 - 256 = -60 dBm.
    if (signal) station.signal_dbm = static_cast<std::int8_t>(nla_get_u8(signal));
    // A rate that is absent or does not parse empties this figure alone; the station is still
    // returned.
    station.tx_bitrate_mbps = bitrate_mbps(info[NL80211_STA_INFO_TX_BITRATE]);
    station.rx_bitrate_mbps = bitrate_mbps(info[NL80211_STA_INFO_RX_BITRATE]);
    return station;
}

// 5925 itself belongs to 6 GHz, so the two neighbouring ranges meet without overlapping. The views
// point at string literals and stay valid for the whole run.
std::optional<std::string_view> wifi_band(int frequency_mhz) {
    if (frequency_mhz >= 2400 && frequency_mhz < 2500) return "2.4 GHz";
    if (frequency_mhz >= 4900 && frequency_mhz < 5925) return "5 GHz";
    if (frequency_mhz >= 5925 && frequency_mhz <= 7125) return "6 GHz";
    if (frequency_mhz >= 57000 && frequency_mhz <= 71000) return "60 GHz";
    return std::nullopt;
}

}  // namespace tavrolin::app
