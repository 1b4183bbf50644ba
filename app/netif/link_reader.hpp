#pragma once
// What the kernel tells anyone about one network interface through sysfs: what sort of link it
// is, its MTU, the speed and duplex it negotiated and its error counters. No root needed, and a
// reading takes a handful of small file reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrolin::app {

// `virtual_interface` stands for "virtual" (a C++ keyword): an interface with no device behind it.
enum class LinkKind { wired, wireless, virtual_interface, loopback, unknown };
enum class Duplex { full, half, unknown };

// "wired", "wireless", "virtual", "loopback", "unknown".
std::string_view link_kind_name(LinkKind kind);
// "full", "half", "unknown".
std::string_view duplex_name(Duplex duplex);

// Counters that only grow while the interface exists; a test takes their change over its run.
struct LinkCounters {
    std::optional<std::uint64_t> rx_crc_errors;
    std::optional<std::uint64_t> collisions;
    std::optional<std::uint64_t> carrier_changes;
    bool operator==(const LinkCounters&) const = default;
};

struct LinkReading {
    std::string interface;  // the one asked about: the one the socket uses
    // Where kind, speed, duplex and counters come from: the interface itself, or the one member
    // of a bridge, bond or VLAN that carries its traffic.
    std::string device;
    LinkKind kind = LinkKind::unknown;
    std::optional<int> mtu;  // of `interface`: what bounds the packets a socket on it sends
    std::optional<int> speed_mbps;  // none while down, or when the driver does not know it
    Duplex duplex = Duplex::unknown;
    LinkCounters counters;
    bool operator==(const LinkReading&) const = default;
};

inline const std::filesystem::path SYSTEM_ROOT = "/";

// Reads `interface` under `root`/sys/class/net; fails when there is no such interface.
Result<LinkReading> read_link(std::string_view interface, const std::filesystem::path& root = SYSTEM_ROOT);

// Only the counters, of the device a reading named, for the reading at a test's end.
LinkCounters read_link_counters(std::string_view device, const std::filesystem::path& root = SYSTEM_ROOT);

// How much each counter grew from `start` to `end`; unknown where either side is, and where the
// counter went backwards (the device was replaced in between).
LinkCounters counters_change(const LinkCounters& start, const LinkCounters& end);

}  // namespace tavrolin::app
