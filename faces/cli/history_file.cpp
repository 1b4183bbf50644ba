#include "faces/cli/history_file.hpp"

#include "app/lib/paths.hpp"
#include "app/history/storage.hpp"

namespace tavrolin::app {

Result<std::string> open_history_database() {
    auto path = prepare_database_path();
    if (!path) return path;
    if (auto ready = init_db(*path); !ready) return fail("Failed to initialise database: " + ready.error());
    return path;
}

}  // namespace tavrolin::app
