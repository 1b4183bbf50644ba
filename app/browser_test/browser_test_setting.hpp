#pragma once
// Whether other devices may test this computer from a browser: on unless the user switched it
// off, remembered in a small file beside the history so the choice survives a restart.

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr const char* BROWSER_TEST_SETTING_FILE = "browser_test.json";

// The setting file for the history database at `db_path`: same directory, fixed name.
std::filesystem::path browser_test_setting_path(const std::string& db_path);

// The stored choice; on when the file is missing or cannot be read as one.
bool read_browser_test_enabled(const std::filesystem::path& file);

// Stores the choice, replacing the file whole so a crash never leaves half of it.
Result<void> write_browser_test_enabled(const std::filesystem::path& file, bool enabled);

}  // namespace tavrolin::app
