#pragma once

#include "app/iperf3/wire.hpp"
#include "app/lib/app_handle.hpp"
#include "core/result.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::app {

// The start-up step every face runs once, before it serves any command: creates the application
// data directory, records and initialises the history database, then starts the test server and
// discovery, detached; the server gets `hooks`. It also reads whether other devices may test this
// computer from a browser, and whether iperf3 clients get answers (on `iperf3_port`). An error is fatal and carries its start-up prefix ("Failed to create
// app data dir: …", "Failed to initialise database: …"); nothing has been started then.
Result<void> run_setup(AppHandle app, core::ServerHooks hooks = {}, std::uint16_t iperf3_port = iperf3::DEFAULT_PORT);

}  // namespace tavrolin::app
