#pragma once
// The built web interface, embedded in the executable at build time and served from memory by
// both faces.

#include <span>
#include <string_view>

namespace tavrolin::app::shell {

struct EmbeddedFile {
    std::string_view path;    // relative to the interface's root, e.g. "assets/index-3f2a.js"
    std::string_view bytes;
};

// Every embedded file (generated at build time).
std::span<const EmbeddedFile> embedded_files();

// The browser test's device page, embedded the same way from its own build.
std::span<const EmbeddedFile> device_files();

// The device page's file of exactly this name ("index.html", "assets/…"), or nothing.
const EmbeddedFile* find_device_file(std::string_view name);

// The file a URL path (without query or fragment) stands for: "/" and every path whose last
// segment has no extension answer index.html, so the interface's own routes survive a reload.
// Nothing when no such file is embedded.
const EmbeddedFile* find_embedded(std::string_view url_path);

// The Content-Type header for a file name, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace tavrolin::app::shell
