#pragma once
// How reports from the responder become the peer list and the peer events: the list is changed
// first, then the event goes out, so whoever reacts to the event finds the list already updated.

#include <optional>
#include <string>
#include <string_view>

#include "app/discovery/mdns_backend.hpp"
#include "app/records/events.hpp"
#include "app/lib/app_state.hpp"

namespace tavrolin::app {

// Unsigned 32-bit decimal, one optional leading "+"; anything else (absent, empty, letters,
// too large) is no protocol number.
std::optional<std::uint32_t> parse_proto(const std::optional<std::string>& text);

// The Peer for a resolved instance, listed by its IPv4 address when it has one, else by its IPv6
// address; nullopt when it has neither (or only a link-local one without its interface).
std::optional<Peer> peer_from_resolved(const ServiceResolved& service);

// Replaces (or adds at the end) the peer, then emits peer-discovered. Our own instance, and any
// whose full name begins with our instance name, is skipped.
void record_resolved(AppState& state, EventSink& events, std::string_view own_instance_name,
                     const ServiceResolved& service);

// Removes the peer with this full name, if any, and emits peer-removed in every case.
void record_removed(AppState& state, EventSink& events, const ServiceRemoved& service);

}  // namespace tavrolin::app
