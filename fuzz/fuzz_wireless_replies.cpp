// What the kernel's nl80211 sends about a Wi-Fi link: the bytes of one netlink message, through
// the interface and the station parsers alike. Neither may crash on any message, and what they
// take out must be a figure a link can have.

#include <cstddef>
#include <cstdint>
#include <span>

#include "app/netif/wireless_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);
    if (const auto channel = tavrolin::app::parse_interface_reply(message)) {
        if (channel->width_mhz && (*channel->width_mhz < 1 || *channel->width_mhz > 320)) __builtin_trap();
        if (channel->frequency_mhz && *channel->frequency_mhz < 0) __builtin_trap();
        if (channel->frequency_mhz) (void)tavrolin::app::wifi_band(*channel->frequency_mhz);
    }
    if (const auto station = tavrolin::app::parse_station_reply(message)) {
        if (station->signal_dbm && (*station->signal_dbm < -128 || *station->signal_dbm > 127)) __builtin_trap();
        if (station->tx_bitrate_mbps && *station->tx_bitrate_mbps < 0) __builtin_trap();
        if (station->rx_bitrate_mbps && *station->rx_bitrate_mbps < 0) __builtin_trap();
    }
    return 0;
}
