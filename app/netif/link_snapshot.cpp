/*
 * Gathers the state of one link into a single value. A local address is resolved to an interface
 * name, read_link supplies the general figures, and the kind it reports decides whether Ethernet
 * modes or Wi-Fi figures are added. The same kind later tells link_mbps which speed to use.
 */
#include "app/netif/link_snapshot.hpp"

#include "app/netif/interface_addresses.hpp"

namespace tavrolin::app {

std::optional<double> link_mbps(const LinkSnapshot& snapshot) {
    // A Wi-Fi link has no negotiated speed of its own; its transmit bitrate is what it sends at.
    if (snapshot.kind == LinkKind::wireless)
        return snapshot.wireless ? snapshot.wireless->station.tx_bitrate_mbps : std::nullopt;
    if (snapshot.speed_mbps) return *snapshot.speed_mbps;
    return std::nullopt;
}

std::optional<LinkSnapshot> read_link_snapshot(std::string_view interface) {
    auto reading = read_link(interface);
    if (!reading) return std::nullopt;
    LinkSnapshot snapshot;
    snapshot.device = reading->device;
    snapshot.kind = reading->kind;
    snapshot.mtu = reading->mtu;
    snapshot.speed_mbps = reading->speed_mbps;
    snapshot.duplex = reading->duplex;
    snapshot.counters = reading->counters;
    // These queries go to the device, not the interface asked about, which may be a bridge or bond
    // above it. If one fails, its field keeps its default and the rest of the snapshot is still
    // returned.
    if (reading->kind == LinkKind::wired) {
        if (auto modes = read_ethernet_modes(reading->device)) snapshot.modes = *modes;
    } else if (reading->kind == LinkKind::wireless) {
        if (auto wireless = read_wireless_link(reading->device)) snapshot.wireless = *wireless;
    }
    return snapshot;
}

std::optional<LinkSnapshot> link_snapshot_for(const boost::asio::ip::address& local_address) {
    const auto interface = interface_with_address(local_address);
    if (!interface) return std::nullopt;
    return read_link_snapshot(*interface);
}

}  // namespace tavrolin::app
