// The most TCP payload a link carries, Ethernet framing and headers paid.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/netif/link_ceiling.hpp"

namespace tavrolin::testing {
namespace {

using app::IpFamily;
using app::LinkEnd;

// Within the rounding of the figures below, which are worked by hand: payload per frame
// (MTU - IP header - 20 TCP - 12 timestamps) over the frame on the wire (MTU + 38).
constexpr double TOLERANCE_MBPS = 0.05;

TEST(LinkCeiling, OneLink) {
    struct Case {
        std::string name;
        double speed_mbps;
        int mtu;
        IpFamily family;
        std::optional<double> expected;
    };
    // For IPv4, 1500 - 20 - 20 - 12 leaves 1448 bytes of payload, and 1448 / 1538 x 1000 gives
    // 941.48. The IPv6 header is 40 bytes, which leaves 1428. An MTU of 52 is used up by the
    // headers, leaving 0 bytes; that and a speed of 0 give no ceiling at all, not a ceiling of
    // zero.
    const Case cases[] = {
        {"gigabit, IPv4: 1448 of 1538 bytes", 1000, 1500, IpFamily::v4, 941.48},
        {"Fast Ethernet, IPv4", 100, 1500, IpFamily::v4, 94.15},
        {"2.5G, IPv4", 2500, 1500, IpFamily::v4, 2353.71},
        {"10G, IPv4", 10000, 1500, IpFamily::v4, 9414.82},
        {"gigabit, IPv6: 1428 of 1538 bytes", 1000, 1500, IpFamily::v6, 928.48},
        {"gigabit with jumbo frames: 8948 of 9038 bytes", 1000, 9000, IpFamily::v4, 990.04},
        {"a PPPoE-sized MTU: 1440 of 1530 bytes", 1000, 1492, IpFamily::v4, 941.18},
        {"an MTU too small for one byte of payload", 1000, 52, IpFamily::v4, std::nullopt},
        {"no speed", 0, 1500, IpFamily::v4, std::nullopt},
    };
    for (const auto& [name, speed, mtu, family, expected] : cases) {
        SCOPED_TRACE(name);
        const auto ceiling = app::tcp_payload_ceiling_mbps(speed, mtu, family);
        // Both must be present or both absent before the value is read; where none is expected,
        // the comparison of figures is skipped.
        ASSERT_EQ(ceiling.has_value(), expected.has_value());
        if (expected) {
            EXPECT_NEAR(*ceiling, *expected, TOLERANCE_MBPS);
        }
    }
}

TEST(LinkCeiling, TheSlowerEndDecides) {
    struct Case {
        std::string name;
        std::vector<LinkEnd> ends;
        std::optional<double> expected;
    };
    // The lowest speed and the smallest MTU are each taken across all ends, and the order of the
    // ends makes no difference. With 9000 and 1500 the segments fit 1500, hence 941.48 and not
    // 990.04. One unknown figure at either end leaves the whole path without a ceiling, since the
    // unknown end might be the slower one.
    const Case cases[] = {
        {"gigabit here, 100 there", {{1000.0, 1500}, {100.0, 1500}}, 94.15},
        {"100 here, gigabit there", {{100.0, 1500}, {1000.0, 1500}}, 94.15},
        {"jumbo frames at one end only: the smaller MTU sets the segments", {{1000.0, 9000}, {1000.0, 1500}}, 941.48},
        {"one end's speed unknown", {{1000.0, 1500}, {std::nullopt, 1500}}, std::nullopt},
        {"one end's MTU unknown", {{1000.0, std::nullopt}, {1000.0, 1500}}, std::nullopt},
        {"no ends", {}, std::nullopt},
    };
    for (const auto& [name, ends, expected] : cases) {
        SCOPED_TRACE(name);
        // The family stays IPv4 here, because the effect of the larger IPv6 header is covered by
        // the single-link cases.
        const auto ceiling = app::path_ceiling_mbps(ends, IpFamily::v4);
        ASSERT_EQ(ceiling.has_value(), expected.has_value());
        if (expected) {
            EXPECT_NEAR(*ceiling, *expected, TOLERANCE_MBPS);
        }
    }
}

}  // namespace
}  // namespace tavrolin::testing
