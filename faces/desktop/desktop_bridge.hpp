#pragma once
// The page's way into the backend in the desktop window: the "bridge" message handler runs a
// command and answers its promise, the "dialog" handler serves the page's alert and confirm.

#include <webkit2/webkit2.h>

#include "app/lib/app_handle.hpp"
#include "app/lib/dialogs.hpp"

namespace tavrolin::app::shell {

// Registers both handlers on `manager`. `app` and `dialogs` must outlive the window.
void attach_bridge(WebKitUserContentManager* manager, AppHandle app, Dialogs& dialogs);

}  // namespace tavrolin::app::shell
