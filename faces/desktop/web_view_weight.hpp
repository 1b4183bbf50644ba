#pragma once
// What keeps the window light: the interface is one small local page of text, forms and SVG
// charts, so the web view needs no GPU compositing, no media, no WebGL and almost no cache.

#include <webkit2/webkit2.h>

namespace tavrolin::app::shell {

// A context that keeps little in memory for one local page.
void lighten_web_context(WebKitWebContext* context);

// Switches off what the interface never uses; localStorage and JavaScript stay.
void lighten_web_view(WebKitWebView* view);

}  // namespace tavrolin::app::shell
