#pragma once

#include <string>

namespace tavrolin::app {

inline constexpr const char* FALLBACK_LOCAL_IP = "127.0.0.1";

// The address of the interface that carries the default route, found by letting the kernel pick
// a route for a UDP socket (connecting a UDP socket sends nothing). "127.0.0.1" when there is no
// route. Never fails and logs nothing.
std::string local_ip();

}  // namespace tavrolin::app
