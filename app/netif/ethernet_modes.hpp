#pragma once
// What an Ethernet port and the port at the cable's other end can do, as the kernel's link-settings
// query reports it: the fastest mode both advertise (what the link should have come up at) and
// the fastest the port supports at all.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace tavrolin::app {

struct EthernetModes {
    std::optional<int> best_common_mbps;     // advertised by the port and by its link partner
    std::optional<int> best_supported_mbps;  // the port's own limit
    bool operator==(const EthernetModes&) const = default;
};

// The link-mode bitmaps as the kernel returns them: bit n of the set is bit n % 32 of word n / 32.
struct LinkModeMaps {
    std::span<const std::uint32_t> supported;
    std::span<const std::uint32_t> advertising;
    std::span<const std::uint32_t> partner_advertising;
};

// Pure: the speeds in the bitmaps. A partner that advertises nothing (no auto-negotiation, or a
// driver that does not tell) leaves the common speed unknown.
EthernetModes speeds_from_link_modes(const LinkModeMaps& maps);

// Asks the kernel (SIOCETHTOOL with ETHTOOL_GLINKSETTINGS, allowed without privileges); fails for
// interfaces whose driver has no link settings, such as lo, and for unknown names.
Result<EthernetModes> read_ethernet_modes(std::string_view interface);

}  // namespace tavrolin::app
