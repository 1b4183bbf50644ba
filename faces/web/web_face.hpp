#pragma once
// The browser face's HTTP and WebSocket server: the embedded interface on GET, the command bridge
// on /bridge. Listens on 127.0.0.1 only.

#include <cstdint>
#include <string>

#include "app/lib/app_handle.hpp"
#include "app/lib/dialogs.hpp"
#include "faces/web/web_sessions.hpp"
#include "core/result.hpp"

namespace tavrolin::app::shell {

struct WebFaceConfig {
    std::uint16_t port = 0;   // 0: a free port
    std::string token;
};

// Binds 127.0.0.1:port and serves on the runtime's lanes until the runtime stops; answers the bound
// port. `app.events` should be `sessions`, so events reach every page. `dialogs` and `sessions`
// must outlive the runtime's threads.
Result<std::uint16_t> start_web_face(AppHandle app, Dialogs& dialogs, WebSessions& sessions, WebFaceConfig config);

}  // namespace tavrolin::app::shell
