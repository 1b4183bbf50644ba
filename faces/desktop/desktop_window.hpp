#pragma once
// The application's one window, "main": the embedded interface in a web view, with the bridge,
// the event receiver, storage that survives restarts and navigation held to the interface.

#include <filesystem>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/lib/app_handle.hpp"
#include "app/lib/dialogs.hpp"

namespace tavrolin::app::shell {

inline constexpr int WINDOW_WIDTH = 960;
inline constexpr int WINDOW_HEIGHT = 680;
inline constexpr int WINDOW_MIN_WIDTH = 720;
inline constexpr int WINDOW_MIN_HEIGHT = 520;

struct MainWindowConfig {
    std::string interface_root;          // "app://localhost/", or the development server's URL
    std::filesystem::path storage_dir;   // the web view's localStorage and caches
};

struct MainWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

MainWindow create_main_window(GtkApplication* application, const MainWindowConfig& config, AppHandle app,
                              Dialogs& dialogs);

}  // namespace tavrolin::app::shell
