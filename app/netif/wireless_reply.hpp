#pragma once
// The figures of a Wi-Fi link in nl80211's replies, parsed from the bytes of one netlink message
// as the kernel sends it (netlink header, generic netlink header, attributes). Only the figures
// below are taken: a network's name and the stations' addresses are never read.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace tavrolin::app {

struct WirelessChannel {
    std::optional<int> frequency_mhz;
    std::optional<int> width_mhz;
    bool operator==(const WirelessChannel&) const = default;
};

struct WirelessStation {
    std::optional<int> signal_dbm;  // the average where the driver keeps one
    std::optional<double> tx_bitrate_mbps;
    std::optional<double> rx_bitrate_mbps;
    bool operator==(const WirelessStation&) const = default;
};

// A reply to NL80211_CMD_GET_INTERFACE (NL80211_CMD_NEW_INTERFACE); fails on anything else.
Result<WirelessChannel> parse_interface_reply(std::span<const std::uint8_t> message);

// One message of a NL80211_CMD_GET_STATION dump (NL80211_CMD_NEW_STATION); fails on anything else.
Result<WirelessStation> parse_station_reply(std::span<const std::uint8_t> message);

// "2.4 GHz", "5 GHz", "6 GHz" or "60 GHz"; none for other frequencies.
std::optional<std::string_view> wifi_band(int frequency_mhz);

}  // namespace tavrolin::app
