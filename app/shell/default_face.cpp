/*
 * Chooses between the desktop window and the browser face, taking the browser whenever no display
 * can be used.
 */
#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "app/shell/faces.hpp"
#include "app/shell/web_guard.hpp"

namespace tavrolin::app::shell {
namespace {

bool has_display() {
    // A variable set to an empty string counts as unset.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

}  // namespace

int run_default_face() {
    if (!has_display()) {
        std::fputs("No display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "serving the interface to a local browser instead.\n",
                   stderr);
        return run_browser_face(DEFAULT_WEB_PORT);
    }
    // A set variable does not prove that the display opens; this call tries it and initialises GTK
    // for the desktop face.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("Cannot open the display; serving the interface to a local browser instead.\n", stderr);
        return run_browser_face(DEFAULT_WEB_PORT);
    }
    return run_desktop_face();
}

}  // namespace tavrolin::app::shell
