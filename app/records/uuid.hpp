#pragma once

#include <string>

namespace tavrolin::app {

// A random version-4 UUID: 36 characters, lower-case hex, hyphenated.
std::string new_uuid_v4();

}  // namespace tavrolin::app
