#include "app/netif/link_reader.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace tavrolin::app {
namespace {

namespace fs = std::filesystem;

constexpr int ARPHRD_ETHER_TYPE = 1;       // `type` of Ethernet and of Wi-Fi in station mode
constexpr int ARPHRD_LOOPBACK_TYPE = 772;  // `type` of lo
// A bridge over a VLAN over a bond is three steps; more means a loop in a broken tree.
constexpr int MAX_STACK_DEPTH = 8;

std::optional<std::string> first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    // Reading `speed` of a link that is down fails with EINVAL: no value, not an empty one.
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

template <class Number>
std::optional<Number> number_in(const fs::path& file) {
    const auto text = first_line(file);
    if (!text) return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// The DEVTYPE line of `uevent`: "wlan", "bridge", "bond", "vlan", … or nothing for plain Ethernet.
std::string device_type(const fs::path& dir) {
    std::ifstream in(dir / "uevent");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("DEVTYPE=")) return line.substr(8);
    }
    return {};
}

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// The interfaces below a stacked one: its `lower_*` links (bridge ports, bond slaves, a VLAN's
// parent), or for older kernels a bridge's `brif/` and a bond's `bonding/slaves`.
std::vector<std::string> members_of(const fs::path& dir) {
    std::vector<std::string> members;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("lower_")) members.push_back(name.substr(6));
    }
    if (members.empty()) {
        for (const auto& entry : fs::directory_iterator(dir / "brif", error)) {
            members.push_back(entry.path().filename().string());
        }
    }
    if (members.empty()) {
        std::istringstream slaves(first_line(dir / "bonding" / "slaves").value_or(""));
        for (std::string name; slaves >> name;) members.push_back(name);
    }
    std::sort(members.begin(), members.end());
    return members;
}

bool valid_interface_name(std::string_view name) {
    // IFNAMSIZ is 16 with the terminating zero; a name is one path component.
    return !name.empty() && name.size() < 16 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

struct KindOf {
    LinkKind kind;
    std::string device;
};

KindOf kind_of(const fs::path& net, const std::string& name, int depth) {
    const auto dir = net / name;
    if (number_in<int>(dir / "type") == ARPHRD_LOOPBACK_TYPE) return {LinkKind::loopback, name};
    if (device_type(dir) == "wlan" || present(dir / "phy80211")) return {LinkKind::wireless, name};
    if (present(dir / "device")) {
        return {number_in<int>(dir / "type") == ARPHRD_ETHER_TYPE ? LinkKind::wired : LinkKind::unknown, name};
    }
    if (depth >= MAX_STACK_DEPTH) return {LinkKind::unknown, name};
    // A stacked interface carries its traffic over the one member with hardware behind it; the
    // virtual members (a bridge's veths and taps) only lead to other programs on this machine.
    std::vector<KindOf> physical;
    for (const auto& member : members_of(dir)) {
        if (!valid_interface_name(member) || !present(net / member)) continue;
        auto below = kind_of(net, member, depth + 1);
        if (below.kind != LinkKind::virtual_interface) physical.push_back(std::move(below));
    }
    if (physical.size() == 1) return physical.front();
    if (physical.empty()) return {LinkKind::virtual_interface, name};
    return {LinkKind::unknown, name};
}

Duplex duplex_in(const fs::path& file) {
    const auto text = first_line(file);
    if (text == "full") return Duplex::full;
    if (text == "half") return Duplex::half;
    return Duplex::unknown;
}

}  // namespace

std::string_view link_kind_name(LinkKind kind) {
    switch (kind) {
        case LinkKind::wired: return "wired";
        case LinkKind::wireless: return "wireless";
        case LinkKind::virtual_interface: return "virtual";
        case LinkKind::loopback: return "loopback";
        case LinkKind::unknown: break;
    }
    return "unknown";
}

std::string_view duplex_name(Duplex duplex) {
    switch (duplex) {
        case Duplex::full: return "full";
        case Duplex::half: return "half";
        case Duplex::unknown: break;
    }
    return "unknown";
}

Result<LinkReading> read_link(std::string_view interface, const fs::path& root) {
    const auto net = root / "sys/class/net";
    const std::string name(interface);
    if (!valid_interface_name(name) || !present(net / name)) {
        return fail(fmt::format("No network interface named {}", name));
    }
    auto [kind, device] = kind_of(net, name, 0);
    LinkReading reading;
    reading.interface = name;
    reading.kind = kind;
    reading.mtu = number_in<int>(net / name / "mtu");
    // SPEED_UNKNOWN is printed as -1; nothing real is slower than 1 Mbit/s.
    if (const auto speed = number_in<long long>(net / device / "speed"); speed && *speed > 0 && *speed < (1LL << 31)) {
        reading.speed_mbps = static_cast<int>(*speed);
    }
    reading.duplex = duplex_in(net / device / "duplex");
    reading.counters = read_link_counters(device, root);
    reading.device = std::move(device);
    return reading;
}

LinkCounters read_link_counters(std::string_view device, const fs::path& root) {
    if (!valid_interface_name(device)) return {};
    const auto dir = root / "sys/class/net" / std::string(device);
    return {
        .rx_crc_errors = number_in<std::uint64_t>(dir / "statistics" / "rx_crc_errors"),
        .collisions = number_in<std::uint64_t>(dir / "statistics" / "collisions"),
        // Beside `statistics`, not in it.
        .carrier_changes = number_in<std::uint64_t>(dir / "carrier_changes"),
    };
}

LinkCounters counters_change(const LinkCounters& start, const LinkCounters& end) {
    const auto growth = [](std::optional<std::uint64_t> before, std::optional<std::uint64_t> after) {
        return before && after && *after >= *before ? std::optional(*after - *before) : std::nullopt;
    };
    return {
        .rx_crc_errors = growth(start.rx_crc_errors, end.rx_crc_errors),
        .collisions = growth(start.collisions, end.collisions),
        .carrier_changes = growth(start.carrier_changes, end.carrier_changes),
    };
}

}  // namespace tavrolin::app
