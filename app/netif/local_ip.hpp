#pragma once

#include <string>

namespace tavrolin::app {

inline constexpr const char* FALLBACK_LOCAL_IP = "127.0.0.1";

// The address of the interface that carries the default route, found by letting the kernel pick
// a route for a UDP socket (connecting a UDP socket sends nothing): IPv4 first, then IPv6; with
// no route at all a link-local IPv6 address with its zone, and "127.0.0.1" when there is nothing
// else. Never fails and logs nothing.
std::string local_ip();

}  // namespace tavrolin::app
