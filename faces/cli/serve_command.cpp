// `tavrolin serve`: the test server without a window, for machines that only answer tests.

#include <atomic>
#include <csignal>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>

#include "faces/cli/subcommands.hpp"
#include "app/discovery/discovery.hpp"
#include "app/records/events.hpp"
#include "app/lib/app_state.hpp"
#include "app/lib/runtime.hpp"
#include "app/startup/server_task.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace {

int serve_until_stopped() {
    AppState state;
    NullEventSink events;  // peers show in the discovery log; nobody else is listening
    Runtime runtime;
    std::atomic<int> exit_code = 0;
    std::promise<void> stopped;

    boost::asio::signal_set signals(runtime.executor(), SIGINT, SIGTERM);
    signals.async_wait([&](auto, int) { stopped.set_value(); });

    boost::asio::co_spawn(runtime.executor(), run_server_task(core::SERVER_PORT, runtime.lanes()),
                          [&](std::exception_ptr) {
                              // The server only ends when it could not bind: nothing left to serve.
                              exit_code = 1;
                              signals.cancel();
                          });
    start_discovery(AppHandle{state, events, runtime});
    stopped.get_future().wait();
    runtime.stop();
    return exit_code;
}

}  // namespace

void add_serve_command(CLI::App& cli, int& exit_code) {
    auto* command = cli.add_subcommand("serve", "Run the test server (and announce it) until stopped");
    command->callback([&exit_code] { exit_code = serve_until_stopped(); });
}

}  // namespace tavrolin::app
