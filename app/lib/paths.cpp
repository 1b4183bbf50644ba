/*
 * Builds the data paths in layers: each function extends the result of the one before it and
 * passes a failure up, and only the last touches the disk.
 */
#include "app/lib/paths.hpp"

#include <cstdlib>
#include <system_error>

#include "app/records/records.hpp"

namespace tavrolin::app {
namespace fs = std::filesystem;

Result<fs::path> user_data_dir() {
    // An empty or relative value counts as unset, and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share";
    return fail("neither XDG_DATA_HOME nor HOME is set");
}

Result<fs::path> app_data_dir() {
    auto base = user_data_dir();
    if (!base) return base;
    return *base / APP_IDENTIFIER;
}

Result<std::string> prepare_database_path() {
    auto dir = app_data_dir();
    if (!dir) return fail("Failed to resolve app data dir: " + dir.error());
    std::error_code ec;
    // A directory that exists already is no error, so this can run at each start.
    fs::create_directories(*dir, ec);
    if (ec) return fail("Failed to create app data dir: " + ec.message());
    // Round-trip through JSON's replacing encoder: invalid UTF-8 bytes become U+FFFD.
    const auto text = dump_compact(Json((*dir / DATABASE_FILE_NAME).string()));
    return Json::parse(text).get<std::string>();
}

}  // namespace tavrolin::app
