#include <cstdio>
#include <cstdlib>
#include <optional>

#include <gtk/gtk.h>

#include "app/lib/paths.hpp"
#include "app/lib/runtime.hpp"
#include "app/lib/setup.hpp"
#include "app/shell/desktop_dialogs.hpp"
#include "app/shell/desktop_events.hpp"
#include "app/shell/desktop_selftest.hpp"
#include "app/shell/desktop_window.hpp"
#include "app/shell/faces.hpp"
#include "app/shell/navigation_rules.hpp"
#include "app/shell/web_guard.hpp"

namespace tavrolin::app::shell {
namespace {

// TAVROLIN_DEV_URL loads the interface from the development server (npm run dev, port 1420).
std::string interface_root() {
    const char* dev = std::getenv("TAVROLIN_DEV_URL");
    if (!dev || !*dev) return std::string(APP_ORIGIN);
    std::string root(dev);
    if (root.back() != '/') root += '/';
    return root;
}

struct Desktop {
    AppHandle app;
    WebViewEvents& events;
    GtkDialogs& dialogs;
    MainWindowConfig config;
    bool shown = false;
};

void on_activate(GtkApplication* application, gpointer data) {
    auto* desktop = static_cast<Desktop*>(data);
    if (desktop->shown) return;
    desktop->shown = true;
    const auto window = create_main_window(application, desktop->config, desktop->app, desktop->dialogs);
    desktop->dialogs.attach(window.window);
    desktop->events.attach(window.view);
    if (auto dir = selftest_dir()) start_selftest(G_APPLICATION(application), window, desktop->events, *dir);
}

}  // namespace

int run_desktop_face() {
    AppState state;
    WebViewEvents events;
    GtkDialogs dialogs;
    Runtime runtime;   // last: its threads stop before the state they use goes away
    const AppHandle app{state, events, runtime.executor(), runtime.blocking()};

    if (auto ready = run_setup(app); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        return 1;
    }
    auto data_dir = app_data_dir();   // exists: the setup step created it
    Desktop desktop{app, events, dialogs, {interface_root(), *data_dir / "webview"}};

    // Not unique: a second copy opens its own window instead of handing over to the first.
    GtkApplication* application = gtk_application_new(APP_IDENTIFIER, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), &desktop);
    const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
    g_object_unref(application);
    runtime.stop();
    return status;
}

}  // namespace tavrolin::app::shell
