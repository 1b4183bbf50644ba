#pragma once
// The JSON frames of the browser face's WebSocket:
//   page -> backend:  {"id": 7, "cmd": "run_test", "args": {...}}
//   backend -> page:  {"id": 7, "ok": <answer>}  or  {"id": 7, "error": "<text>"}
//   backend -> page:  {"event": "test-progress", "payload": {...}}

#include <string>
#include <string_view>
#include <variant>

#include "app/commands/command_call.hpp"
#include "app/records/records.hpp"

namespace tavrolin::app::shell {

struct CommandFrame {
    Json id;
    CommandCall call;
};

// A frame that cannot be run: answered at once with this error frame text.
struct RejectedFrame {
    std::string reply;
};

// The call rules are the desktop window's too; only the "id" is this face's own.
std::variant<CommandFrame, RejectedFrame> parse_command_frame(std::string_view text);

std::string answer_frame(const Json& id, const Json& answer);
std::string error_frame(const Json& id, std::string_view error);
std::string event_frame(std::string_view name, const Json& payload);

}  // namespace tavrolin::app::shell
