// Link-mode bitmaps as the kernel's link-settings query returns them, turned into speeds.

#include <linux/ethtool.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/netif/ethernet_modes.hpp"

namespace tavrolin::testing {
namespace {

using app::EthernetModes;

// A bitmap of `words` words with the given mode bits set, as the kernel lays it out.
std::vector<std::uint32_t> modes(std::initializer_list<int> bits, std::size_t words = 3) {
    // The words start at zero, so a mode that is not listed reads as not set.
    std::vector<std::uint32_t> map(words);
    // Mode 47, for example, lands in word 1 at bit 15. The caller must ask for enough words: a
    // mode of 32 or more with a single word would write past the end, so the one-word case below
    // uses only low modes.
    for (const int bit : bits) map[static_cast<std::size_t>(bit / 32)] |= 1U << (bit % 32);
    return map;
}

// These kernel constants are bit positions, not masks, which is why `modes` shifts by them.
constexpr int T10 = ETHTOOL_LINK_MODE_10baseT_Full_BIT;
constexpr int T100 = ETHTOOL_LINK_MODE_100baseT_Full_BIT;
constexpr int T100_HALF = ETHTOOL_LINK_MODE_100baseT_Half_BIT;
constexpr int T1000 = ETHTOOL_LINK_MODE_1000baseT_Full_BIT;
constexpr int T2500 = ETHTOOL_LINK_MODE_2500baseT_Full_BIT;
constexpr int T5000 = ETHTOOL_LINK_MODE_5000baseT_Full_BIT;
constexpr int T10000 = ETHTOOL_LINK_MODE_10000baseT_Full_BIT;
// The last three share the bitmap with the speeds but describe no speed, so they must not affect
// the result.
constexpr int AUTONEG = ETHTOOL_LINK_MODE_Autoneg_BIT;
constexpr int TP = ETHTOOL_LINK_MODE_TP_BIT;
constexpr int PAUSE = ETHTOOL_LINK_MODE_Pause_BIT;

TEST(EthernetModes, SpeedsFromTheBitmaps) {
    struct Case {
        std::string name;
        std::vector<std::uint32_t> supported, advertising, partner;
        EthernetModes expected;
    };
    // In these cases the first expected figure is the fastest mode in the partner's bitmap and the
    // second the fastest the port supports. Each can be missing on its own: a partner with an
    // empty bitmap leaves only the second. The 2.5G case fails if just the first word is read, and
    // the last two show that shorter or absent bitmaps are allowed.
    const Case cases[] = {
        {"gigabit to gigabit",
         modes({T10, T100, T1000, AUTONEG, TP}), modes({T10, T100, T1000, AUTONEG}), modes({T10, T100, T1000, PAUSE}),
         {1000, 1000}},
        {"a switch port that advertises only 100",
         modes({T10, T100, T1000, TP}), modes({T10, T100, T1000}), modes({T10, T100_HALF, T100}),
         {100, 1000}},
        {"2.5G port on a gigabit switch: the bits above 32",
         modes({T100, T1000, T2500}), modes({T100, T1000, T2500}), modes({T100, T1000}),
         {1000, 2500}},
        {"10G to a 5GBASE-T partner",
         modes({T1000, T2500, T5000, T10000}), modes({T1000, T2500, T5000, T10000}), modes({T1000, T2500, T5000}),
         {5000, 10000}},
        {"a partner that tells nothing", modes({T100, T1000}), modes({T100, T1000}), modes({}), {std::nullopt, 1000}},
        {"only port, pause and auto-negotiation bits", modes({TP, AUTONEG}), modes({PAUSE}), modes({PAUSE}), {}},
        {"a driver with one word of bitmaps", modes({T100, T1000}, 1), modes({T1000}, 1), modes({T1000}, 1),
         {1000, 1000}},
        {"no bitmaps at all", {}, {}, {}, {}},
    };
    for (const auto& [name, supported, advertising, partner, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app::speeds_from_link_modes({supported, advertising, partner}), expected);
    }
}

TEST(EthernetModes, LoopbackHasNoLinkSettings) {
    // The loopback interface has no Ethernet link behind it, so the query has to end in an error
    // and not in empty modes.
    const auto modes = app::read_ethernet_modes("lo");
    ASSERT_FALSE(modes);
    // Only the start is compared, because the reason after it comes from the system.
    EXPECT_TRUE(modes.error().starts_with("Cannot read the link settings of lo: ")) << modes.error();
}

}  // namespace
}  // namespace tavrolin::testing
