#pragma once
// The responder on Linux: the Avahi daemon, reached over the system D-Bus.

#include <vector>

#include "app/discovery/mdns_backend.hpp"

struct AvahiStringList;

namespace tavrolin::app {

// Connects to the daemon; fails (with Avahi's error text) when it is not running. Once connected,
// a daemon that goes away and comes back (a package upgrade restarts it) is reconnected to, and
// our instance is registered and the browse restarted without the caller doing anything. Our
// host name's address records follow the interfaces as their addresses change.
Result<std::unique_ptr<MdnsBackend>> create_avahi_backend(MdnsEventHandler handler);

// A resolved TXT record as entries in wire order: "key=value" splits at the first "=", a string
// without one is a key alone. Values are bytes as they came (a peer may send anything).
std::vector<TxtEntry> txt_entries(AvahiStringList* list);

}  // namespace tavrolin::app
