/*
 * Translates link-mode bitmaps into speeds in Mbit/s by testing them against a fixed table of mode
 * bits. One search over the table serves both answers, and the caller's condition decides which
 * bits count: set in both advertising maps for the common speed, set in the supported map for the
 * port's limit. Nothing here talks to the kernel or keeps state, so the functions can be exercised
 * with hand-made bitmaps.
 */
#include "app/netif/ethernet_modes.hpp"

#include <linux/ethtool.h>

#include <algorithm>
#include <utility>

namespace tavrolin::app {
namespace {

// Pairs a mode's bit position in the kernel's bitmaps with its speed. Several modes share a speed,
// since half and full duplex and the different cable types each have a bit of their own.
struct ModeSpeed {
    int bit;
    int mbps;
};

// Every link mode the kernel's headers name that is a speed (not a port type, pause or FEC bit).
// Modes added after these headers are ignored, which only ever understates a port.
constexpr ModeSpeed MODE_SPEEDS[] = {
    {ETHTOOL_LINK_MODE_10baseT_Half_BIT, 10},
    {ETHTOOL_LINK_MODE_10baseT_Full_BIT, 10},
    {ETHTOOL_LINK_MODE_100baseT_Half_BIT, 100},
    {ETHTOOL_LINK_MODE_100baseT_Full_BIT, 100},
    {ETHTOOL_LINK_MODE_1000baseT_Half_BIT, 1000},
    {ETHTOOL_LINK_MODE_1000baseT_Full_BIT, 1000},
    {ETHTOOL_LINK_MODE_10000baseT_Full_BIT, 10000},
    {ETHTOOL_LINK_MODE_2500baseX_Full_BIT, 2500},
    {ETHTOOL_LINK_MODE_1000baseKX_Full_BIT, 1000},
    {ETHTOOL_LINK_MODE_10000baseKX4_Full_BIT, 10000},
    {ETHTOOL_LINK_MODE_10000baseKR_Full_BIT, 10000},
    {ETHTOOL_LINK_MODE_20000baseMLD2_Full_BIT, 20000},
    {ETHTOOL_LINK_MODE_20000baseKR2_Full_BIT, 20000},
    {ETHTOOL_LINK_MODE_40000baseKR4_Full_BIT, 40000},
    {ETHTOOL_LINK_MODE_40000baseCR4_Full_BIT, 40000},
    {ETHTOOL_LINK_MODE_40000baseSR4_Full_BIT, 40000},
    {ETHTOOL_LINK_MODE_40000baseLR4_Full_BIT, 40000},
    {ETHTOOL_LINK_MODE_56000baseKR4_Full_BIT, 56000},
    {ETHTOOL_LINK_MODE_56000baseCR4_Full_BIT, 56000},
    {ETHTOOL_LINK_MODE_56000baseSR4_Full_BIT, 56000},
    {ETHTOOL_LINK_MODE_56000baseLR4_Full_BIT, 56000},
    {ETHTOOL_LINK_MODE_25000baseCR_Full_BIT, 25000},
    {ETHTOOL_LINK_MODE_25000baseKR_Full_BIT, 25000},
    {ETHTOOL_LINK_MODE_25000baseSR_Full_BIT, 25000},
    {ETHTOOL_LINK_MODE_50000baseCR2_Full_BIT, 50000},
    {ETHTOOL_LINK_MODE_50000baseKR2_Full_BIT, 50000},
    {ETHTOOL_LINK_MODE_100000baseKR4_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseSR4_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseCR4_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseLR4_ER4_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_50000baseSR2_Full_BIT, 50000},
    {ETHTOOL_LINK_MODE_1000baseX_Full_BIT, 1000},
    {ETHTOOL_LINK_MODE_10000baseCR_Full_BIT, 10000},
    {ETHTOOL_LINK_MODE_10000baseSR_Full_BIT, 10000},
    {ETHTOOL_LINK_MODE_10000baseLR_Full_BIT, 10000},
    {ETHTOOL_LINK_MODE_10000baseLRM_Full_BIT, 10000},
    {ETHTOOL_LINK_MODE_10000baseER_Full_BIT, 10000},
    {ETHTOOL_LINK_MODE_2500baseT_Full_BIT, 2500},
    {ETHTOOL_LINK_MODE_5000baseT_Full_BIT, 5000},
    {ETHTOOL_LINK_MODE_50000baseKR_Full_BIT, 50000},
    {ETHTOOL_LINK_MODE_50000baseSR_Full_BIT, 50000},
    {ETHTOOL_LINK_MODE_50000baseCR_Full_BIT, 50000},
    {ETHTOOL_LINK_MODE_50000baseLR_ER_FR_Full_BIT, 50000},
    {ETHTOOL_LINK_MODE_50000baseDR_Full_BIT, 50000},
    {ETHTOOL_LINK_MODE_100000baseKR2_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseSR2_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseCR2_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseLR2_ER2_FR2_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseDR2_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_200000baseKR4_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_200000baseSR4_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_200000baseLR4_ER4_FR4_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_200000baseDR4_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_200000baseCR4_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_100baseT1_Full_BIT, 100},
    {ETHTOOL_LINK_MODE_1000baseT1_Full_BIT, 1000},
    {ETHTOOL_LINK_MODE_400000baseKR8_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_400000baseSR8_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_400000baseLR8_ER8_FR8_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_400000baseDR8_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_400000baseCR8_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_100000baseKR_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseSR_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseLR_ER_FR_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseCR_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_100000baseDR_Full_BIT, 100000},
    {ETHTOOL_LINK_MODE_200000baseKR2_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_200000baseSR2_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_200000baseLR2_ER2_FR2_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_200000baseDR2_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_200000baseCR2_Full_BIT, 200000},
    {ETHTOOL_LINK_MODE_400000baseKR4_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_400000baseSR4_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_400000baseLR4_ER4_FR4_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_400000baseDR4_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_400000baseCR4_Full_BIT, 400000},
    {ETHTOOL_LINK_MODE_100baseFX_Half_BIT, 100},
    {ETHTOOL_LINK_MODE_100baseFX_Full_BIT, 100},
    {ETHTOOL_LINK_MODE_10baseT1L_Full_BIT, 10},
};

// A bit beyond the end of the map counts as unset. That lets a kernel return fewer words than the
// table's highest bit needs, and lets an empty map stand for "nothing known".
bool has_bit(std::span<const std::uint32_t> map, int bit) {
    // Bit 47, for example, lies in word 1 at position 15, because 47 / 32 is 1 and 47 % 32 is 15.
    const auto word = static_cast<std::size_t>(bit / 32);
    // The size test must stay first: `&&` skips the read of `map[word]` when the word is not
    // there.
    return word < map.size() && (map[word] >> (bit % 32)) & 1U;
}

// Walks the whole table and keeps the highest speed whose bit satisfies `carries`. The table
// follows no order of speed (2500 comes after 10000), so stopping at the first or last match would
// give wrong answers.
template <class Predicate>
std::optional<int> fastest(Predicate carries) {
    std::optional<int> best;
    for (const auto& [bit, mbps] : MODE_SPEEDS) {
        // The 0 only serves the first match, as each speed in the table is above it. With bits for
        // 100, 1000 and 10 set, `best` goes from 100 to 1000 and stays there. Without a match it
        // remains empty, which callers can tell apart from a speed.
        if (carries(bit)) best = std::max(best.value_or(0), mbps);
    }
    return best;
}

}  // namespace

// The result holds plain numbers and no reference to the maps, so the storage behind the spans
// only has to last for the call. The two speeds are independent: a port that supports 2500 but
// shares only modes up to 1000 with its partner gives 1000 and 2500.
EthernetModes speeds_from_link_modes(const LinkModeMaps& maps) {
    return {
        .best_common_mbps = fastest([&](int bit) {
            // Both sides must advertise the very same mode; equal speed is not enough. If one
            // offers 1000 only at full duplex and the other only at half, that speed is not
            // common.
            return has_bit(maps.advertising, bit) && has_bit(maps.partner_advertising, bit);
        }),
        .best_supported_mbps = fastest([&](int bit) { return has_bit(maps.supported, bit); }),
    };
}

}  // namespace tavrolin::app
