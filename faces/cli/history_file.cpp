/*
 * Finds the database file for the terminal commands, either by preparing the user's own or by
 * checking for one under a given directory.
 */
#include "faces/cli/history_file.hpp"

#include <system_error>

#include "app/lib/paths.hpp"
#include "app/history/storage.hpp"

namespace tavrolin::app {

Result<std::string> open_history_database() {
    auto path = prepare_database_path();
    if (!path) return path;
    if (auto ready = init_db(*path); !ready) return fail("Failed to initialise database: " + ready.error());
    return path;
}

Result<std::string> existing_history_database(const std::filesystem::path& data_dir) {
    const auto path = data_dir / APP_IDENTIFIER / DATABASE_FILE_NAME;
    std::error_code ec;
    // With `ec` a filesystem error does not throw and also reads as no history.
    if (!std::filesystem::is_regular_file(path, ec)) return fail("No history at " + path.string());
    return path.string();
}

}  // namespace tavrolin::app
