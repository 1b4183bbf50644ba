#pragma once
// The browser face as a whole program.

#include <cstdint>

namespace tavrolin::app::shell {

// `tavrolin web`: set-up, then the interface for local browsers on 127.0.0.1:port until SIGINT
// or SIGTERM. Prints the address to open (with its token) on stdout. Returns the exit status.
int run_browser_face(std::uint16_t port);

}  // namespace tavrolin::app::shell
