#pragma once
// The user's on/off switches (other devices may test this computer from a browser; iperf3 clients
// get answers): each on unless the user switched it off, remembered in a small file beside the
// history so the choice survives a restart.

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr const char* BROWSER_TEST_SETTING_FILE = "browser_test.json";
inline constexpr const char* IPERF3_SETTING_FILE = "iperf3.json";

// The file `name` for the history database at `db_path`: same directory.
std::filesystem::path switch_setting_path(const std::string& db_path, const char* name);

// The stored choice; on when the file is missing or cannot be read as one.
bool read_switch_setting(const std::filesystem::path& file);

// Stores the choice, replacing the file whole so a crash never leaves half of it.
Result<void> write_switch_setting(const std::filesystem::path& file, bool enabled);

}  // namespace tavrolin::app
