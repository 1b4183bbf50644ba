/*
 * Goes through three conditions in turn: a display variable, an installed window program and a
 * successful execv. The first that fails hands control to the browser face, with its reason on
 * stderr. When all three hold, the window takes over this process and nothing here returns.
 */
#include "programs/tavrolin/open_window.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "faces/web/browser_face.hpp"
#include "faces/web/web_guard.hpp"
#include "programs/find_program.hpp"

namespace tavrolin::programs {
namespace {

inline constexpr const char* DESKTOP_PROGRAM = "tavrolin-desktop";

bool has_display() {
    // A variable that is set but empty counts as no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

int serve_browser_instead(const std::string& why) {
    std::fprintf(stderr, "%s; serving the interface to a local browser instead.\n", why.c_str());
    return app::shell::run_browser_face(app::shell::DEFAULT_WEB_PORT);
}

}  // namespace

int open_window() {
    if (!has_display()) return serve_browser_instead("No display found (DISPLAY and WAYLAND_DISPLAY are unset)");
    const auto desktop = find_program(DESKTOP_PROGRAM);
    if (!desktop) return serve_browser_instead("The desktop window (tavrolin-desktop) is not installed");
    std::string program = desktop->string();
    char* const arguments[] = {program.data(), nullptr};
    execv(program.c_str(), arguments);
    // execv returns only on failure, so its result needs no check.
    return serve_browser_instead("Cannot start " + program + ": " + std::strerror(errno));
}

}  // namespace tavrolin::programs
