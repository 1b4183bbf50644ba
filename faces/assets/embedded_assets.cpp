/*
 * Answers requests for built-in files by a linear search of the embedded tables, comparing paths
 * exactly and with case. URL paths first lose their leading slash and may fall back to index.html;
 * device names are compared as given. The content type is a separate lookup by extension, which
 * ignores case.
 */
#include "faces/assets/embedded_assets.hpp"

#include <array>
#include <utility>

namespace tavrolin::app::shell {
namespace {

// Only the part after the last slash counts, so "v1.2/about" has no extension; the view returned
// points into `path`.
std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The size must match the rows: a spare slot would have an empty key, match a path without
// extension and answer an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> CONTENT_TYPES{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
}};

}  // namespace

const EmbeddedFile* find_embedded(std::string_view url_path) {
    if (url_path.empty() || url_path.front() != '/') return nullptr;
    std::string_view wanted = url_path.substr(1);
    // "/settings" becomes index.html, while a missing "/assets/old.js" keeps its name and ends as
    // nullptr.
    if (extension_of(wanted).empty()) wanted = "index.html";
    for (const auto& file : embedded_files())
        if (file.path == wanted) return &file;
    return nullptr;
}

const EmbeddedFile* find_device_file(std::string_view name) {
    for (const auto& file : device_files())
        if (file.path == name) return &file;
    return nullptr;
}

std::string_view content_type_for(std::string_view path) {
    const auto extension = extension_of(path);
    for (const auto& [known, type] : CONTENT_TYPES)
        if (equals_ignoring_case(known, extension)) return type;
    return "application/octet-stream";
}

}  // namespace tavrolin::app::shell
