#pragma once
// A call of a command as the faces receive it from their page, {"cmd": text, "args": object}, and
// the one way both faces run it. The desktop window's bridge and the browser face's WebSocket
// share this, so a page meets the same rules and the same texts in either.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/commands/commands.hpp"
#include "app/lib/app_handle.hpp"
#include "app/lib/dialogs.hpp"
#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

struct CommandCall {
    std::string cmd;
    Json args;   // always an object
};

// The JSON object a frame's text holds: "Malformed frame: not JSON" or "Malformed frame: not a
// JSON object" otherwise.
Result<Json> parse_frame_object(std::string_view text);

// The call a frame object holds. "cmd" must be text ("Malformed frame: \"cmd\" must be text");
// "args" an object, where null or absent mean no arguments ("Malformed frame: \"args\" must be an
// object"). Other keys are the face's business.
Result<CommandCall> read_command_call(const Json& frame);

// Both steps on a frame's text.
Result<CommandCall> parse_command_call(std::string_view text);

// Gets the command's JSON answer or its error text, once, on a network thread.
using CallAnswer = std::function<void(Result<Json>)>;

// What runs a command: the dispatcher, unless a test stands in for it.
using CommandRunner = boost::asio::awaitable<Result<Json>> (*)(AppHandle app, Dialogs& dialogs, std::string name,
                                                               Json args);

// Runs the call on a lane of the runtime and returns at once. A command that throws is logged as
// "Command {cmd} failed: {what}" and answered "Command failed: {what}". `dialogs` must outlive
// the call.
void start_command_call(AppHandle app, Dialogs& dialogs, CommandCall call, CallAnswer answer,
                        CommandRunner run = dispatch);

}  // namespace tavrolin::app
