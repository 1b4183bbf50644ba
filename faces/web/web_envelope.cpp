/*
 * Turns frame texts into command calls and answers, errors and events back into compact JSON.
 * Parsing goes from the object to its id to the call, and the first failure becomes a ready error
 * frame.
 */
#include "faces/web/web_envelope.hpp"

namespace tavrolin::app::shell {
namespace {

RejectedFrame reject(const Json& id, std::string_view why) { return {error_frame(id, why)}; }

}  // namespace

std::variant<CommandFrame, RejectedFrame> parse_command_frame(std::string_view text) {
    auto frame = parse_frame_object(text);
    if (!frame) return reject(nullptr, frame.error());
    // A missing id becomes null, which the check below refuses like any other unusable id.
    Json id = frame->contains("id") ? (*frame)["id"] : Json(nullptr);
    // Only a number or text can identify a call; anything else would echo arbitrary data back.
    if (!id.is_number() && !id.is_string()) return reject(nullptr, "Malformed frame: \"id\" must be a number or text");
    auto call = read_command_call(*frame);
    // From here the id is known to be usable, so the page can match this error to its call.
    if (!call) return reject(id, call.error());
    return CommandFrame{std::move(id), std::move(*call)};
}

std::string answer_frame(const Json& id, const Json& answer) {
    Json frame = Json::object();
    frame["id"] = id;
    frame["ok"] = answer;
    return dump_compact(frame);
}

std::string error_frame(const Json& id, std::string_view error) {
    Json frame = Json::object();
    frame["id"] = id;
    frame["error"] = std::string(error);
    return dump_compact(frame);
}

std::string event_frame(std::string_view name, const Json& payload) {
    Json frame = Json::object();
    frame["event"] = std::string(name);
    frame["payload"] = payload;
    return dump_compact(frame);
}

}  // namespace tavrolin::app::shell
