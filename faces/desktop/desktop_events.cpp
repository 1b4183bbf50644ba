/*
 * An event becomes a line of JavaScript in the emitting thread and is evaluated in the page on the
 * main loop. The view pointer itself is read only there.
 */
#include "faces/desktop/desktop_events.hpp"

#include <string>

namespace tavrolin::app::shell {
namespace {

struct PendingEvent {
    // The address of view_, not its value: the callback then sees the view as it is when it runs,
    // or null.
    WebKitWebView** view;
    std::string script;
};

}  // namespace

void WebViewEvents::attach(WebKitWebView* view) {
    view_ = view;
    // GObject sets view_ to null when the view is destroyed, so events still queued are skipped.
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
}

void WebViewEvents::emit(std::string_view name, const Json& payload) {
    // Both arguments are dumped as JSON, which quotes them for the script: name "a" with payload 1
    // gives window.__tavrolin_emit("a",1);.
    auto* pending = new PendingEvent{&view_,
                                     "window.__tavrolin_emit(" + dump_compact(Json(std::string(name))) + "," +
                                         dump_compact(payload) + ");"};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* event = static_cast<PendingEvent*>(data);
            if (WebKitWebView* view = *event->view)
                webkit_web_view_evaluate_javascript(view, event->script.c_str(), -1, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<PendingEvent*>(data); });
}

}  // namespace tavrolin::app::shell
