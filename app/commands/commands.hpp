#pragma once
// The one command dispatcher behind every face: the desktop window's bridge, the browser face's
// WebSocket and the tests all call it, so no command logic lives in a face.

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/lib/app_handle.hpp"
#include "app/lib/dialogs.hpp"
#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// Runs command `name` with its JSON arguments and answers its JSON value or its error text.
// Unknown names answer "Command {name} not found"; bad arguments the invalid-arguments text, and
// then nothing runs. Blocking work goes to the blocking pool, never to the calling network thread.
boost::asio::awaitable<Result<Json>> dispatch(AppHandle app, Dialogs& dialogs, std::string name, Json args);

// The same without any dialog: export_csv_to_file answers an error.
boost::asio::awaitable<Result<Json>> dispatch(AppHandle app, std::string name, Json args);

// Every command name the dispatcher answers.
std::vector<std::string_view> command_names();

}  // namespace tavrolin::app
