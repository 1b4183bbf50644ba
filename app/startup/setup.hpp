#pragma once

#include "app/lib/app_handle.hpp"
#include "core/result.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::app {

// The start-up step every face runs once, before it serves any command: creates the application
// data directory, records and initialises the history database, then starts the test server and
// discovery, detached; the server gets `hooks`. It also reads whether other devices may test this
// computer from a browser. An error is fatal and carries its start-up prefix ("Failed to create
// app data dir: …", "Failed to initialise database: …"); nothing has been started then.
Result<void> run_setup(AppHandle app, core::ServerHooks hooks = {});

}  // namespace tavrolin::app
