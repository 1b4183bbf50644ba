#pragma once
// A Wi-Fi interface's channel and its link to the access point, asked of the kernel over nl80211.

#include <string_view>

#include "app/netif/wireless_reply.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

struct WirelessLink {
    WirelessChannel channel;
    WirelessStation station;  // empty while not associated
    bool operator==(const WirelessLink&) const = default;
};

// Two requests on a generic netlink socket (readable without privileges): the interface's
// channel, then a dump of its stations. Fails for interfaces that are not Wi-Fi and on machines
// without nl80211.
Result<WirelessLink> read_wireless_link(std::string_view interface);

}  // namespace tavrolin::app
