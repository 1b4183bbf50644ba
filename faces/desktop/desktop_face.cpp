#include <cstdio>
#include <cstdlib>
#include <optional>

#include <gtk/gtk.h>

#include "app/lib/paths.hpp"
#include "app/lib/runtime.hpp"
#include "app/startup/setup.hpp"
#include "faces/desktop/desktop_dialogs.hpp"
#include "faces/desktop/desktop_events.hpp"
#include "faces/desktop/desktop_selftest.hpp"
#include "faces/desktop/desktop_window.hpp"
#include "faces/desktop/desktop_face.hpp"
#include "faces/desktop/navigation_rules.hpp"
#include "faces/desktop/web_view_weight.hpp"
#include "faces/web/browser_test/browser_test_server.hpp"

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
    BrowserTestHost& browser_test;
    WebViewEvents& events;
    GtkDialogs& dialogs;
    std::optional<MainWindowConfig> config;   // set once the setup step has run
    GtkWindow* window = nullptr;
    int status = 0;
};

// The first instance only: a second launch hands over to it and never gets here, so it neither
// binds the test server's port nor announces this machine a second time.
void on_startup(GApplication* application, gpointer data) {
    auto* desktop = static_cast<Desktop*>(data);
    if (auto ready = run_setup(desktop->app, browser_test_hooks(desktop->browser_test)); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        desktop->status = 1;
        g_application_quit(application);
        return;
    }
    auto data_dir = app_data_dir();   // exists: the setup step created it
    desktop->config = MainWindowConfig{interface_root(), *data_dir / "webview"};
}

// On the first launch this opens the window; a later launch (in another process) raises it.
void on_activate(GtkApplication* application, gpointer data) {
    auto* desktop = static_cast<Desktop*>(data);
    if (!desktop->config) return;   // the setup step failed
    if (desktop->window) {
        gtk_window_present(desktop->window);
        return;
    }
    const auto window = create_main_window(application, *desktop->config, desktop->app, desktop->dialogs);
    desktop->window = window.window;
    desktop->dialogs.attach(window.window);
    desktop->events.attach(window.view);
    if (auto dir = selftest_dir()) start_selftest(G_APPLICATION(application), window, desktop->events, *dir);
}

}  // namespace

int run_desktop_face() {
    lighten_helper_environment();   // before the runtime's threads and the first helper process
    AppState state;
    WebViewEvents events;
    GtkDialogs dialogs;
    BrowserTestHost browser_test(state);
    Runtime runtime;   // last: its threads stop before the state they use goes away
    Desktop desktop{AppHandle{state, events, runtime}, browser_test, events, dialogs, {}};

    GtkApplication* application = gtk_application_new(APP_IDENTIFIER, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "startup", G_CALLBACK(on_startup), &desktop);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), &desktop);
    const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
    g_object_unref(application);
    // Closing the window mid-test abandons the test: its sockets close and its lock is released
    // before the state and the sinks it used go away.
    runtime.stop();
    return desktop.status != 0 ? desktop.status : status;
}

}  // namespace tavrolin::app::shell
