#pragma once
// The responder on Linux: the Avahi daemon, reached over the system D-Bus.

#include "app/discovery/mdns_backend.hpp"

namespace tavrolin::app {

// Connects to the daemon; fails (with Avahi's error text) when it is not running. Once connected,
// a daemon that goes away and comes back (a package upgrade restarts it) is reconnected to, and
// our instance is registered and the browse restarted without the caller doing anything. Our
// host name's address records follow the interfaces as their addresses change.
Result<std::unique_ptr<MdnsBackend>> create_avahi_backend(MdnsEventHandler handler);

}  // namespace tavrolin::app
