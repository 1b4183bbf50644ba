/*
 * Looks up this machine's interfaces and their IP addresses through `getifaddrs`, in both
 * directions: a list of addresses by interface index, and the interface name for a given address.
 * Both convert socket addresses with the same helper.
 */
#include "app/netif/interface_addresses.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace tavrolin::app {
namespace {

std::optional<boost::asio::ip::address> address_of(const sockaddr* socket_address) {
    if (socket_address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(socket_address);
        // The kernel's value is in network byte order, while this constructor takes a host-order
        // number.
        return boost::asio::ip::address_v4(ntohl(v4->sin_addr.s_addr));
    }
    if (socket_address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socket_address);
        boost::asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), v6->sin6_addr.s6_addr, bytes.size());
        return boost::asio::ip::address_v6(bytes);
    }
    // Entries of other families, such as the packet entries on Linux, have no IP address to give.
    return std::nullopt;
}

}  // namespace

std::vector<InterfaceAddress> interface_addresses() {
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        const auto address = address_of(entry->ifa_addr);
        const int index = static_cast<int>(if_nametoindex(entry->ifa_name));
        // An index of 0 means the name no longer resolves, as when the interface vanished after
        // the list was taken.
        if (address && index > 0) found.push_back({index, *address});
    }
    freeifaddrs(list);
    // `unique` only drops equal neighbours, so sorting has to come first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::optional<std::string> interface_with_address(const boost::asio::ip::address& address) {
    auto wanted = address;
    if (wanted.is_v6() && wanted.to_v6().is_v4_mapped())
        wanted = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, wanted.to_v6());
    // A link-local address names its interface by scope; the list's copies carry none.
    if (wanted.is_v6()) {
        auto v6 = wanted.to_v6();
        v6.scope_id(0);
        wanted = v6;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> name;
    // Stops at the first match. Loopback and inactive interfaces are searched too, unlike in
    // `interface_addresses`.
    for (const ifaddrs* entry = list; entry && !name; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        if (address_of(entry->ifa_addr) == wanted) name = entry->ifa_name;
    }
    freeifaddrs(list);
    return name;
}

}  // namespace tavrolin::app
