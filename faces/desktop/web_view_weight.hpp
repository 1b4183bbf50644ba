#pragma once
// What keeps the window light: the interface is one small local page of text, forms and SVG
// charts, so the web view needs no GPU compositing, no media, no WebGL, no JIT and almost no cache.

#include <webkit2/webkit2.h>

namespace tavrolin::app::shell {

// Settings the web view's helper processes read from their environment at start: set before the
// first of them starts (and before other threads run). A value the user set is left alone.
void lighten_helper_environment();

// A context that keeps little in memory for one local page.
WebKitWebContext* create_light_web_context(WebKitWebsiteDataManager* data);

// Switches off what the interface never uses; localStorage and JavaScript stay.
void lighten_web_view(WebKitWebView* view);

}  // namespace tavrolin::app::shell
