/*
 * Turns resolved and removed services into changes of the shared peer list, each followed by an
 * event for the interface. The service's full name is the peer's id, and it is what ties a removal
 * to the earlier discovery. The list is updated before the event goes out, so a failing event sink
 * cannot leave it out of date.
 */
#include "app/discovery/peer_events.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/address_text.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"
#include "core/log_text.hpp"

namespace tavrolin::app {
namespace {

spdlog::logger& log() {
    static const auto logger = module_logger("discovery");
    return *logger;
}

// "box.local." becomes "box.local"; a name of dots alone becomes empty.
std::string without_trailing_dots(std::string_view name) {
    while (name.ends_with('.')) name.remove_suffix(1);
    return std::string(name);
}

// IPv4 whenever the peer announces it, as peers have always been listed; a peer with IPv6 alone
// is listed by that (a link-local one with the zone of the interface it was seen on).
std::optional<std::string> listed_address(const std::vector<boost::asio::ip::address>& addresses) {
    const auto v4 = std::ranges::find_if(addresses, [](const auto& a) { return a.is_v4(); });
    if (v4 != addresses.end()) return v4->to_string();
    const auto v6 = std::ranges::find_if(addresses, [](const auto& a) {
        // A link-local address means nothing without the interface it belongs to, so one with
        // scope id 0 is passed over.
        return a.is_v6() && (!a.to_v6().is_link_local() || a.to_v6().scope_id() != 0);
    });
    if (v6 == addresses.end()) return std::nullopt;
    return core::address_text(*v6);
}

std::string describe(const std::vector<boost::asio::ip::address>& addresses) {
    std::vector<std::string> texts;
    for (const auto& address : addresses) texts.push_back(core::address_text(address));
    // Doubled braces print as literal ones: two addresses give "{a, b}", none gives "{}".
    return fmt::format("{{{}}}", fmt::join(texts, ", "));
}

void emit_ignoring_failure(EventSink& events, std::string_view name, const Json& payload) {
    try {
        events.emit(name, payload);
    } catch (...) {
        // Events are fire-and-forget; the list is already up to date.
    }
}

void remove_by_id(std::vector<Peer>& peers, std::string_view id) {
    std::erase_if(peers, [&](const Peer& p) { return p.id == id; });
}

}  // namespace

std::optional<std::uint32_t> parse_proto(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return core::parse_unsigned_u32(*text);
}

// Without a listable address there is no peer. The name falls back to the host name when the
// "name" entry is absent or has no value; version and protocol may stay unset.
std::optional<Peer> peer_from_resolved(const ServiceResolved& service) {
    auto ip = listed_address(service.addresses);
    if (!ip) return std::nullopt;
    Peer peer;
    peer.id = service.full_name;
    peer.name = service.txt_value("name").value_or(without_trailing_dots(service.host_name));
    peer.ip = std::move(*ip);
    peer.port = service.port;
    peer.version = service.txt_value("ver");
    peer.proto = parse_proto(service.txt_value("proto"));
    return peer;
}

void record_resolved(AppState& state, EventSink& events, std::string_view own_instance_name,
                     const ServiceResolved& service) {
    log().info("mDNS resolved: {} addrs={}", core::escaped_text(service.full_name), describe(service.addresses));
    // The full name begins with the instance name, so a prefix test is enough. own_instance_name
    // must not be empty, since every name starts with the empty text.
    if (service.full_name.starts_with(own_instance_name)) {
        log().info("mDNS: skipping own service");
        return;
    }
    auto peer = peer_from_resolved(service);
    // Returning before the update leaves an entry already listed under this id untouched.
    if (!peer) return;
    log().info("Discovered peer: {} @ {}", core::escaped_text(peer->name), core::host_port_text(peer->ip, peer->port));
    state.peers.update([&](std::vector<Peer>& peers) {
        // Removing first keeps ids unique when a peer is resolved again; the renewed entry moves
        // to the end, so A, B becomes B, A.
        remove_by_id(peers, peer->id);
        peers.push_back(*peer);
    });
    emit_ignoring_failure(events, EVENT_PEER_DISCOVERED, to_json(*peer));
}

void record_removed(AppState& state, EventSink& events, const ServiceRemoved& service) {
    log().info("Peer removed: {}", core::escaped_text(service.full_name));
    // An id that is not listed changes nothing here, and the event is sent all the same.
    state.peers.update([&](std::vector<Peer>& peers) { remove_by_id(peers, service.full_name); });
    emit_ignoring_failure(events, EVENT_PEER_REMOVED, Json(service.full_name));
}

}  // namespace tavrolin::app
