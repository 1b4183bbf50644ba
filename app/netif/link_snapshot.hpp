#pragma once
// One reading of the link under a connection: what sort of link, how fast, its Ethernet modes or
// Wi-Fi figures, and its error counters. Nothing that names the network or a device (no SSID,
// BSSID or MAC address) is taken.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "app/netif/ethernet_modes.hpp"
#include "app/netif/link_reader.hpp"
#include "app/netif/wireless_link.hpp"

namespace tavrolin::app {

struct LinkSnapshot {
    // Where the counters are read again at the end; stays on this machine.
    std::string device;
    LinkKind kind = LinkKind::unknown;
    std::optional<int> mtu;
    std::optional<int> speed_mbps;  // negotiated (Ethernet, and what virtual links claim)
    Duplex duplex = Duplex::unknown;
    EthernetModes modes;
    LinkCounters counters;
    std::optional<WirelessLink> wireless;
    bool operator==(const LinkSnapshot&) const = default;
};

// How fast the link sends: the negotiated speed, or for Wi-Fi the transmit bitrate.
std::optional<double> link_mbps(const LinkSnapshot& snapshot);

// Reads `interface` (sysfs, the link-settings query for Ethernet, nl80211 for Wi-Fi); none when
// there is no such interface.
std::optional<LinkSnapshot> read_link_snapshot(std::string_view interface);

// The snapshot of the interface that holds `local_address`, a connected socket's own address.
std::optional<LinkSnapshot> link_snapshot_for(const boost::asio::ip::address& local_address);

}  // namespace tavrolin::app
