#pragma once
// Test-only: with TAVROLIN_DESKTOP_SELFTEST=<directory> the desktop face checks itself once the
// interface has loaded (window size and minimum, a bridge round trip, an event, a screenshot),
// writes report.json and screenshot.png to that directory and quits. Used by the smoke test under
// Xvfb; it changes nothing when the variable is unset.

#include <filesystem>
#include <optional>

#include <gtk/gtk.h>

#include "app/records/events.hpp"
#include "faces/desktop/desktop_window.hpp"

namespace tavrolin::app::shell {

inline constexpr const char* SELFTEST_ENV = "TAVROLIN_DESKTOP_SELFTEST";

std::optional<std::filesystem::path> selftest_dir();

void start_selftest(GApplication* application, MainWindow window, EventSink& events, std::filesystem::path dir);

}  // namespace tavrolin::app::shell
