#pragma once

#include "app/lib/app_handle.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// The start-up step every face runs once, before it serves any command: creates the application
// data directory, records and initialises the history database, then starts the test server and
// discovery, detached. An error is fatal and carries its start-up prefix ("Failed to create app
// data dir: …", "Failed to initialise database: …"); nothing has been started then.
Result<void> run_setup(AppHandle app);

}  // namespace tavrolin::app
