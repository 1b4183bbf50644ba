#pragma once
// The mDNS client library is loaded when discovery first needs it, not when the program starts:
// `tavrolin --version`, `test` or `history` never pay for it and the system-bus libraries it
// brings. Every avahi_* function the program calls is defined in avahi_library.cpp and forwards
// to the loaded library.

#include "core/result.hpp"

namespace tavrolin::app {

// Loads the library once; later calls return the first outcome. The error names the file and why.
Result<void> load_avahi_library();

}  // namespace tavrolin::app
