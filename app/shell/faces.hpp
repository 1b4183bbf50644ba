#pragma once
// The two interface faces as whole programs; each returns the process exit status.

#include <cstdint>

namespace tavrolin::app::shell {

// `tavrolin web`: set-up, then the interface for local browsers on 127.0.0.1:port until SIGINT
// or SIGTERM. Prints the address to open (with its token) on stdout.
int run_browser_face(std::uint16_t port);

// The desktop window until it is closed; the display must be open (gtk_init_check).
int run_desktop_face();

// `tavrolin`: the desktop window; without a display, says so and runs the browser face.
int run_default_face();

}  // namespace tavrolin::app::shell
