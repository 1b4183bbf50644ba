#pragma once
// The terminal commands keep their history in the same file as the desktop application, so a
// test run from either shows up in both.

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace tavrolin::app {

// Creates the data directory when missing, brings the database up to date and answers its path.
Result<std::string> open_history_database();

// The history kept under another data directory (what XDG_DATA_HOME names for that process, as a
// service's unit sets it), read as it is: nothing is created there.
Result<std::string> existing_history_database(const std::filesystem::path& data_dir);

}  // namespace tavrolin::app
