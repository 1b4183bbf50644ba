// The link under an interface, read from sysfs: fake trees for the links users have, and this
// machine's own loopback.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/netif/link_reader.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using app::Duplex;
using app::LinkCounters;
using app::LinkKind;
using app::LinkReading;

// One entry under sys/class/net: a file with its text, or with no text a directory (a link such
// as `device` or `lower_eth0` only has to exist).
struct Entry {
    // The path is relative to sys/class/net, so its first component is the name of an interface,
    // as in "eth0/mtu".
    std::string path;
    // An empty optional is not the same as an empty string: the string would still give a file,
    // holding just a newline.
    std::optional<std::string> text;
};

// Entries may come in any order and share directories, because missing parents are made on the way
// and create_directories accepts those that exist already.
void write_tree(const std::filesystem::path& root, const std::vector<Entry>& entries) {
    const auto net = root / "sys/class/net";
    for (const auto& [path, text] : entries) {
        if (!text) {
            std::filesystem::create_directories(net / path);
            continue;
        }
        // An ofstream makes no directories and throws nothing by default, so without this step
        // "eth0/statistics/collisions" would silently not be written.
        std::filesystem::create_directories((net / path).parent_path());
        // The newline copies sysfs, which ends its values with one, so the reader has to get 1500
        // out of "1500\n". The stream is a temporary and closes at the end of the statement, so
        // the text is on disk before anything reads the tree.
        std::ofstream(net / path) << *text << "\n";
    }
}

// A gigabit Ethernet port as the kernel shows it, with its counters.
std::vector<Entry> ethernet(const std::string& name, const std::string& speed, const std::string& duplex) {
    // The `device` directory is what sets this port apart from the veth in the cases below, which
    // also has type 1 and a speed. Speed and duplex are passed as text so that a case can give
    // what a driver writes when it knows neither, "-1" and "unknown".
    return {{name + "/type", "1"},
            {name + "/device", std::nullopt},
            {name + "/uevent", "INTERFACE=" + name + "\nIFINDEX=2"},
            {name + "/mtu", "1500"},
            {name + "/speed", speed},
            {name + "/duplex", duplex},
            {name + "/statistics/rx_crc_errors", "3"},
            {name + "/statistics/collisions", "0"},
            {name + "/carrier_changes", "2"}};
}

// Flattens the trees of several interfaces into one. Their paths do not clash as long as each part
// describes another interface.
std::vector<Entry> joined(std::vector<std::vector<Entry>> parts) {
    std::vector<Entry> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// These must match the texts that ethernet() writes. The 0 collisions are a reading that is
// present, which compares unequal to a missing one.
const LinkCounters ETHERNET_COUNTERS{.rx_crc_errors = 3, .collisions = 0, .carrier_changes = 2};

// Each case expects the interface asked for, then the device found beneath it. For the bridge br0
// over eth0, the MTU of 1400 is the bridge's own, while speed, duplex and counters come from eth0.
// The search goes down more than one level: br0.10 leads to br0 and that to eth0, still with the
// VLAN's MTU of 1496. Where no single port can be named, as with the bond, the device stays the
// interface itself.
TEST(LinkReader, KindSpeedAndCountersOfEachSortOfLink) {
    struct Case {
        std::string name;
        std::vector<Entry> tree;
        std::string interface;
        LinkReading expected;
    };
    const Case cases[] = {
        {"wired gigabit", ethernet("eth0", "1000", "full"), "eth0",
         {"eth0", "eth0", LinkKind::wired, 1500, 1000, Duplex::full, ETHERNET_COUNTERS}},
        {"gigabit port that came up at 100, half duplex", ethernet("enp3s0", "100", "half"), "enp3s0",
         {"enp3s0", "enp3s0", LinkKind::wired, 1500, 100, Duplex::half, ETHERNET_COUNTERS}},
        {"a NIC whose driver does not know its speed", ethernet("ens3", "-1", "unknown"), "ens3",
         {"ens3", "ens3", LinkKind::wired, 1500, std::nullopt, Duplex::unknown, ETHERNET_COUNTERS}},
        {"Wi-Fi, whose speed file cannot be read",
         {{"wlan0/type", "1"}, {"wlan0/device", std::nullopt}, {"wlan0/phy80211", std::nullopt},
          {"wlan0/uevent", "DEVTYPE=wlan\nINTERFACE=wlan0"}, {"wlan0/mtu", "1500"}},
         "wlan0",
         {"wlan0", "wlan0", LinkKind::wireless, 1500, std::nullopt, Duplex::unknown, {}}},
        {"a bridge over Ethernet and a veth",
         joined({ethernet("eth0", "1000", "full"),
                 {{"br0/type", "1"}, {"br0/uevent", "DEVTYPE=bridge"}, {"br0/mtu", "1400"},
                  {"br0/lower_eth0", std::nullopt}, {"br0/lower_veth1", std::nullopt},
                  {"veth1/type", "1"}, {"veth1/speed", "10000"}}}),
         "br0",
         {"br0", "eth0", LinkKind::wired, 1400, 1000, Duplex::full, ETHERNET_COUNTERS}},
        {"a bridge of an older kernel, its port listed in brif/",
         joined({ethernet("eth0", "100", "full"),
                 {{"br0/type", "1"}, {"br0/mtu", "1500"}, {"br0/brif/eth0", std::nullopt}}}),
         "br0",
         {"br0", "eth0", LinkKind::wired, 1500, 100, Duplex::full, ETHERNET_COUNTERS}},
        {"a VLAN over a bridge over Ethernet",
         joined({ethernet("eth0", "1000", "full"),
                 {{"br0/type", "1"}, {"br0/lower_eth0", std::nullopt},
                  {"br0.10/type", "1"}, {"br0.10/uevent", "DEVTYPE=vlan"}, {"br0.10/mtu", "1496"},
                  {"br0.10/lower_br0", std::nullopt}}}),
         "br0.10",
         {"br0.10", "eth0", LinkKind::wired, 1496, 1000, Duplex::full, ETHERNET_COUNTERS}},
        {"a bond over two ports: which one carries a flow is not clear",
         joined({ethernet("eth0", "1000", "full"), ethernet("eth1", "1000", "full"),
                 {{"bond0/type", "1"}, {"bond0/mtu", "1500"}, {"bond0/bonding/slaves", "eth0 eth1"}}}),
         "bond0",
         {"bond0", "bond0", LinkKind::unknown, 1500, std::nullopt, Duplex::unknown, {}}},
        {"a veth, which reports 10 Gbit/s but has no device behind it",
         {{"veth0/type", "1"}, {"veth0/mtu", "1500"}, {"veth0/speed", "10000"}, {"veth0/duplex", "full"},
          {"veth0/carrier_changes", "1"}},
         "veth0",
         {"veth0", "veth0", LinkKind::virtual_interface, 1500, 10000, Duplex::full, {std::nullopt, std::nullopt, 1}}},
        {"a bridge with only virtual ports",
         {{"br1/type", "1"}, {"br1/mtu", "1500"}, {"br1/lower_veth0", std::nullopt},
          {"veth0/type", "1"}},
         "br1",
         {"br1", "br1", LinkKind::virtual_interface, 1500, std::nullopt, Duplex::unknown, {}}},
        {"loopback",
         {{"lo/type", "772"}, {"lo/mtu", "65536"}, {"lo/statistics/collisions", "0"}},
         "lo",
         {"lo", "lo", LinkKind::loopback, 65536, std::nullopt, Duplex::unknown, {std::nullopt, 0, std::nullopt}}},
        {"a tunnel of another link type, no device behind it",
         {{"wg0/type", "65534"}, {"wg0/mtu", "1420"}},
         "wg0",
         {"wg0", "wg0", LinkKind::virtual_interface, 1420, std::nullopt, Duplex::unknown, {}}},
        {"hardware that is not Ethernet",
         {{"ib0/type", "32"}, {"ib0/device", std::nullopt}, {"ib0/mtu", "2044"}, {"ib0/speed", "40000"}},
         "ib0",
         {"ib0", "ib0", LinkKind::unknown, 2044, 40000, Duplex::unknown, {}}},
    };
    for (const auto& [name, tree, interface, expected] : cases) {
        SCOPED_TRACE(name);
        // A new root for each case keeps the eth0 of one tree from showing up in the next.
        TempDir root;
        write_tree(root.path(), tree);
        const auto reading = app::read_link(interface, root.path());
        // A failure here ends the whole test, not just this case, since the lines below
        // dereference the reading.
        ASSERT_TRUE(reading) << reading.error();
        EXPECT_EQ(*reading, expected);
        // The counters are asked for by the device and not by the interface: for br0 that is eth0,
        // whose files hold them.
        EXPECT_EQ(app::read_link_counters(reading->device, root.path()), expected.counters);
    }
}

// Most of these names lead to a directory that exists, so checking for existence alone would
// accept them: the empty name is the net directory itself, ".." its parent, and "eth0/statistics"
// a directory inside an interface. The last name has 19 characters, and Linux allows 15.
TEST(LinkReader, NamesThatAreNoInterfaceFail) {
    TempDir root;
    write_tree(root.path(), ethernet("eth0", "1000", "full"));
    // Placed beside net so that "../secret" resolves to a real directory and has to be refused for
    // its form.
    std::filesystem::create_directories(root.path() / "sys/class/secret");
    for (const std::string name : {"eth1", "", "..", "../secret", "eth0/statistics", "a-name-far-too-long"}) {
        SCOPED_TRACE(name);
        const auto reading = app::read_link(name, root.path());
        ASSERT_FALSE(reading);
        EXPECT_EQ(reading.error(), "No network interface named " + name);
    }
}

// Without a root the reader uses the running system, so only what holds on any Linux machine is
// checked; the MTU can be configured and is therefore only compared with zero.
TEST(LinkReader, ThisMachinesLoopback) {
    const auto reading = app::read_link("lo");
    ASSERT_TRUE(reading) << reading.error();
    EXPECT_EQ(reading->kind, LinkKind::loopback);
    EXPECT_EQ(reading->device, "lo");
    EXPECT_GT(reading->mtu.value_or(0), 0);
    EXPECT_TRUE(reading->counters.carrier_changes.has_value());
}

// The values stand in the order CRC errors, collisions, carrier changes. Growth is end minus
// start, so 5 to 9 gives 4, and an unchanged counter gives 0, not an empty value. A counter
// missing at the start has no change, and one that fell, such as 10 to 1, gives an empty value
// instead of a negative or wrapped number.
TEST(LinkReader, CountersChangeOverATest) {
    struct Case {
        std::string name;
        LinkCounters start;
        LinkCounters end;
        LinkCounters change;
    };
    const Case cases[] = {
        {"growth", {5, 0, 2}, {9, 1, 2}, {4, 1, 0}},
        {"a counter the driver does not keep", {5, std::nullopt, 2}, {5, std::nullopt, 3}, {0, std::nullopt, 1}},
        {"read at the end only", {}, {1, 1, 1}, {}},
        {"a device replaced in between", {10, 4, 2}, {1, 0, 0}, {}},
    };
    for (const auto& [name, start, end, change] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app::counters_change(start, end), change);
    }
}

TEST(LinkReader, KindAndDuplexNames) {
    EXPECT_EQ(app::link_kind_name(LinkKind::wired), "wired");
    EXPECT_EQ(app::link_kind_name(LinkKind::wireless), "wireless");
    // The name is shorter than the enumerator, since `virtual` is a C++ keyword and cannot be one.
    EXPECT_EQ(app::link_kind_name(LinkKind::virtual_interface), "virtual");
    EXPECT_EQ(app::link_kind_name(LinkKind::loopback), "loopback");
    EXPECT_EQ(app::link_kind_name(LinkKind::unknown), "unknown");
    EXPECT_EQ(app::duplex_name(Duplex::full), "full");
    EXPECT_EQ(app::duplex_name(Duplex::half), "half");
    EXPECT_EQ(app::duplex_name(Duplex::unknown), "unknown");
}

}  // namespace
}  // namespace tavrolin::testing
