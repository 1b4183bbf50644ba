#pragma once
// The terminal commands keep their history in the same file as the desktop application, so a
// test run from either shows up in both.

#include <string>

#include "core/result.hpp"

namespace tavrolin::app {

// Creates the data directory when missing, brings the database up to date and answers its path.
Result<std::string> open_history_database();

}  // namespace tavrolin::app
