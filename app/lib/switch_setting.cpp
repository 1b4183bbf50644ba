/*
 * Keeps one on/off choice in a small JSON file, such as {"enabled":false}; reading falls back to
 * on, and writing goes through a second file.
 */
#include "app/lib/switch_setting.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "app/records/records.hpp"

namespace tavrolin::app {

std::filesystem::path switch_setting_path(const std::string& db_path, const char* name) {
    return std::filesystem::path(db_path).parent_path() / name;
}

bool read_switch_setting(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return true;
    std::ostringstream content;
    content << in.rdbuf();
    // With exceptions off, bad JSON gives a discarded value instead of throwing.
    const auto stored = Json::parse(content.str(), nullptr, false);
    if (stored.is_discarded() || !stored.is_object()) return true;
    const auto enabled = stored.find("enabled");
    // False only for a stored false; a missing key or another type counts as on.
    return enabled == stored.end() || !enabled->is_boolean() || enabled->get<bool>();
}

Result<void> write_switch_setting(const std::filesystem::path& file, bool enabled) {
    auto partial = file;
    // In the target's own directory, so the rename stays within one file system.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << dump_compact(Json{{"enabled", enabled}}) << '\n';
        // Flushed before the test, or a full disk could go unnoticed.
        out.flush();
        if (!out) return fail(fmt::format("Cannot write {}", partial.string()));
    }
    std::error_code ec;
    std::filesystem::rename(partial, file, ec);
    if (ec) return fail(fmt::format("Cannot write {}: {}", file.string(), ec.message()));
    return ok();
}

}  // namespace tavrolin::app
