/*
 * Drives the real window through a chain of asynchronous steps and collects what it sees in one
 * JSON report. The first finished load starts run_page_check, whose script result leads to
 * check_minimum, then take_screenshot, then finish, which writes the report and quits the
 * application. Each step starts the next from its own callback, so the order is fixed and the main
 * loop keeps running in between. A failed script or snapshot is recorded as an error and the chain
 * still goes on to the end.
 */
#include "faces/desktop/desktop_selftest.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include <cairo.h>

#include "app/records/records.hpp"

namespace tavrolin::app::shell {
namespace {

// Runs in the page: one command through the bridge, one refused command, malformed calls, one event.
constexpr const char* PAGE_CHECK = R"JS(
const event = new Promise((resolve) =>
  window.addEventListener("tavrolin-event", (e) => resolve(e.detail), { once: true }));
const bridge = window.webkit.messageHandlers.bridge;
const port = JSON.parse(await bridge.postMessage(JSON.stringify({ cmd: "get_server_port", args: {} })));
const refusal = async (text) => {
  try {
    await bridge.postMessage(text);
    return null;
  } catch (e) {
    return e.message;
  }
};
const refused = await refusal(JSON.stringify({ cmd: "no_such_command", args: {} }));
const malformed = [await refusal(JSON.stringify({ cmd: "get_server_port", args: [1] })),
                   await refusal(JSON.stringify({ args: {} })), await refusal("{")];
const received = await event;
// When the page first showed content, on the wall clock, so a launcher can tell how long the
// window took from its own start.
const firstPaint = await new Promise((resolve) => {
  const found = (entries) => entries.find((entry) => entry.name === "first-contentful-paint");
  const seen = found(performance.getEntriesByType("paint"));
  if (seen) return resolve(performance.timeOrigin + seen.startTime);
  new PerformanceObserver((list, observer) => {
    const entry = found(list.getEntries());
    if (entry) { observer.disconnect(); resolve(performance.timeOrigin + entry.startTime); }
  }).observe({ type: "paint", buffered: true });
  setTimeout(() => resolve(null), 5000);
});
const previous = localStorage.getItem("tavrolin-selftest");
localStorage.setItem("tavrolin-selftest", "kept");
return JSON.stringify({ port, refused, malformed, event: received, language: navigator.language,
                        location: location.href, emitter: typeof window.__tavrolin_emit,
                        title: document.title, previous, first_paint_epoch_ms: firstPaint });
)JS";

// Shared by all the callbacks as a raw pointer. They run on the main loop one after another, so
// the report needs no lock.
struct Selftest {
    GApplication* application;
    MainWindow window;
    EventSink& events;
    std::filesystem::path dir;
    Json report = Json::object();
    guint ticker = 0;
    bool started = false;
};

// Width comes first, so a window at its default size reads [960, 680].
Json window_size(GtkWindow* window) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return Json::array({width, height});
}

void finish(Selftest* test) {
    // Zero means the ticker is already stopped; GLib complains when an id is removed twice.
    if (test->ticker) g_source_remove(test->ticker);
    // The stream is a temporary that closes at the end of this statement, so the report is written
    // out before the application is told to quit.
    std::ofstream(test->dir / "report.json") << test->report.dump(2) << '\n';
    g_application_quit(test->application);
}

void take_screenshot(Selftest* test) {
    // Only the part of the page visible in the window is captured, not the whole document.
    webkit_web_view_get_snapshot(
        test->window.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* test = static_cast<Selftest*>(data);
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
            // A null surface means `error` is set, so exactly one of the two branches has
            // something to release.
            if (surface) {
                const auto path = (test->dir / "screenshot.png").string();
                cairo_surface_write_to_png(surface, path.c_str());
                cairo_surface_destroy(surface);
                test->report["screenshot"] = path;
            } else {
                test->report["screenshot_error"] = error->message;
                g_error_free(error);
            }
            finish(test);
        },
        test);
}

// Asks for a size below the minimum; the window must stay at the minimum.
void check_minimum(Selftest* test) {
    // 400 by 300 lies under the 720 by 520 set as geometry hints in create_main_window, so the
    // hints have to hold the window back.
    gtk_window_resize(test->window.window, 400, 300);
    // A resize is only a request that the window system answers later. Reading the size at once
    // could still return the old one, hence the half second of waiting.
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
            auto* test = static_cast<Selftest*>(data);
            test->report["size_after_shrink"] = window_size(test->window.window);
            take_screenshot(test);
            return G_SOURCE_REMOVE;
        },
        test);
}

void run_page_check(Selftest* test) {
    // Title, name and size are taken first, because check_minimum changes the size later.
    test->report["title"] = gtk_window_get_title(test->window.window);
    test->report["name"] = gtk_widget_get_name(GTK_WIDGET(test->window.window));
    test->report["size"] = window_size(test->window.window);
    // Events keep coming until the page has heard one.
    test->ticker = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            // The page's listener exists only once PAGE_CHECK has started running, and a single
            // event sent before that would be lost. The listener takes the first event it hears
            // and ignores the rest.
            static_cast<Selftest*>(data)->events.emit(EVENT_TEST_PHASE, "latency");
            return G_SOURCE_CONTINUE;
        },
        test);
    // The script runs as the body of an async function, so it may use await and return. The
    // callback comes only when its promise has settled, which can take over five seconds if no
    // paint entry appears.
    webkit_web_view_call_async_javascript_function(
        test->window.view, PAGE_CHECK, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* test = static_cast<Selftest*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) {
                gchar* text = jsc_value_to_string(value);
                // With exceptions turned off, text that is not JSON gives a discarded value
                // instead of throwing through WebKit's C code.
                test->report["page"] = Json::parse(text, nullptr, false);
                g_free(text);
                g_object_unref(value);
            } else {
                test->report["page_error"] = error->message;
                g_error_free(error);
            }
            // Stopped on success and on failure alike, before the window is resized. Clearing the
            // id tells finish that there is nothing left to remove.
            g_source_remove(test->ticker);
            test->ticker = 0;
            check_minimum(test);
        },
        test);
}

}  // namespace

std::optional<std::filesystem::path> selftest_dir() {
    const char* dir = std::getenv(SELFTEST_ENV);
    // A variable set to an empty string counts as unset, so the window then runs normally.
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
}

void start_selftest(GApplication* application, MainWindow window, EventSink& events, std::filesystem::path dir) {
    auto* test = new Selftest{application, window, events, std::move(dir)};
    g_signal_connect(window.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* test = static_cast<Selftest*>(data);
                         // The signal reports several stages of each load and fires again for
                         // later loads. Only the first finished one may start the test, or two
                         // chains would share one report.
                         if (event != WEBKIT_LOAD_FINISHED || test->started) return;
                         test->started = true;
                         run_page_check(test);
                     }),
                     test);
    // The test ends with the process; the state is deliberately not freed before that.
}

}  // namespace tavrolin::app::shell
