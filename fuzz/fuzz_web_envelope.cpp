// A WebSocket text frame from a page of the browser face. Whatever comes, the face either answers
// a well-formed error frame at once or has a call with a usable id, a command name and an object
// of arguments; every frame it builds from those is JSON that reads back to what went in.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "app/records/records.hpp"
#include "faces/web/web_envelope.hpp"
#include "core/protocol.hpp"

namespace {

using tavrolin::app::Json;

// Frames go out as text frames: valid UTF-8 holding one JSON object.
Json read_back(const std::string& frame) {
    if (!tavrolin::core::is_valid_utf8(frame)) __builtin_trap();
    const Json parsed = Json::parse(frame, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) __builtin_trap();
    return parsed;
}

// Equal as they go over the wire (a number too large for a double goes out as null either way).
bool same_on_the_wire(const Json& a, const Json& b) {
    return tavrolin::app::dump_compact(a) == tavrolin::app::dump_compact(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrolin::app::shell;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_command_frame(text);

    if (const auto* rejected = std::get_if<RejectedFrame>(&parsed)) {
        const auto reply = read_back(rejected->reply);
        if (reply.size() != 2 || !reply.contains("id") || !reply.contains("error")) __builtin_trap();
        if (!reply["error"].is_string() || !reply["error"].get<std::string>().starts_with("Malformed frame: ")) __builtin_trap();
        return 0;
    }
    const auto& frame = std::get<CommandFrame>(parsed);
    const auto& call = frame.call;
    if (!frame.id.is_number() && !frame.id.is_string()) __builtin_trap();
    if (!call.args.is_object()) __builtin_trap();

    const auto answer = read_back(answer_frame(frame.id, call.args));
    if (!same_on_the_wire(answer["id"], frame.id) || !same_on_the_wire(answer["ok"], call.args)) __builtin_trap();
    const auto error = read_back(error_frame(frame.id, call.cmd));
    if (!same_on_the_wire(error["id"], frame.id) || error["error"] != Json(call.cmd)) __builtin_trap();
    const auto event = read_back(event_frame(call.cmd, call.args));
    if (event["event"] != Json(call.cmd) || !same_on_the_wire(event["payload"], call.args)) __builtin_trap();
    return 0;
}
