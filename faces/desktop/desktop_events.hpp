#pragma once
// Events for the desktop window: handed to the page's __tavrolin_emit on the GTK main loop, the
// only thread that may touch the web view.

#include <webkit2/webkit2.h>

#include "app/records/events.hpp"

namespace tavrolin::app::shell {

class WebViewEvents final : public EventSink {
public:
    // Main thread only. Events before this are dropped: there is no page to receive them.
    void attach(WebKitWebView* view);
    void emit(std::string_view name, const Json& payload) override;

private:
    // Written once on the main thread, read only by callbacks on the main thread.
    WebKitWebView* view_ = nullptr;
};

}  // namespace tavrolin::app::shell
