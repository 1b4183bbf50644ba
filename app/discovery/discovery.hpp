#pragma once
// Peer discovery: announce this copy's test server on the local network and keep the peer list
// (and the interface's peer events) up to date with the other copies found there.

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/discovery/identity.hpp"
#include "app/discovery/mdns_backend.hpp"
#include "app/lib/app_handle.hpp"

namespace tavrolin::app {

inline constexpr const char* SERVICE_TYPE = "_tavrolin._tcp.local.";

// Starts the discovery task detached and returns at once; it announces this copy and watches for
// others for the life of the process. Failures are only logged.
void start_discovery(AppHandle app);

// The same without announcing: for a look at who is there (`tavrolin peers`). Our own instance,
// announced by another copy with the same identity, is still left out.
void start_browsing(AppHandle app);

struct DiscoverySetup {
    MdnsBackendFactory create_backend;
    std::function<DiscoveryIdentity()> derive_identity = app::derive_identity;
    bool announce = true;
    // Off where the caller tells the user itself why discovery cannot run (`tavrolin peers`).
    bool log_start_failure = true;
};

// What the status reads after discovery failed with `error`.
DiscoveryStatus unavailable_status(const std::string& error);

// The task body: returns when start-up fails or the responder's event stream ends. The state's
// discovery status (and the discovery-status event) says whether it can find peers.
boost::asio::awaitable<void> run_discovery(AppHandle app, DiscoverySetup setup);

// The advertisement of this copy: type, names, port and the TXT entries "name", "proto", "ver".
ServiceDescription describe_service(const DiscoveryIdentity& identity);

}  // namespace tavrolin::app
