#include <csignal>
#include <cstdio>
#include <future>

#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>

#include "app/lib/runtime.hpp"
#include "app/startup/setup.hpp"
#include "faces/web/browser_test/browser_test_server.hpp"
#include "faces/web/browser_face.hpp"
#include "faces/web/web_face.hpp"
#include "faces/web/web_guard.hpp"

namespace tavrolin::app::shell {

int run_browser_face(std::uint16_t port) {
    AppState state;
    WebSessions sessions;
    NoDialogs dialogs;
    BrowserTestHost browser_test(state);
    Runtime runtime;   // last: its threads stop before the state they use goes away
    const AppHandle app{state, sessions, runtime};

    if (auto ready = run_setup(app, browser_test_hooks(browser_test)); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        return 1;
    }
    const auto token = new_token();
    auto bound = start_web_face(app, dialogs, sessions, {port, token});
    if (!bound) {
        std::fprintf(stderr, "%s\n", bound.error().c_str());
        return 1;
    }

    std::promise<void> stopped;
    boost::asio::signal_set signals(runtime.executor(), SIGINT, SIGTERM);
    signals.async_wait([&](auto, int) { stopped.set_value(); });

    // The one place the token is written: for the user to open, never into the log.
    std::fputs(fmt::format("Tavrolin interface: {}\n", interface_url(*bound, token)).c_str(), stdout);
    std::fflush(stdout);

    stopped.get_future().wait();
    runtime.stop();
    return 0;
}

}  // namespace tavrolin::app::shell
