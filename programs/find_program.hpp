#pragma once
// Finding the other program of the pair: first beside this executable (so both run from a build
// folder or an unpacked tree), then on PATH.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace tavrolin::programs {

inline bool is_executable(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

inline std::optional<std::filesystem::path> find_program(std::string_view name) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        if (auto beside = self.parent_path() / name; is_executable(beside)) return beside;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;
        if (auto candidate = std::filesystem::path(dir) / name; is_executable(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace tavrolin::programs
