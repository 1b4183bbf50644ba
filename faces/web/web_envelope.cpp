#include "faces/web/web_envelope.hpp"

namespace tavrolin::app::shell {
namespace {

RejectedFrame reject(const Json& id, std::string_view why) { return {error_frame(id, why)}; }

}  // namespace

std::variant<CommandFrame, RejectedFrame> parse_command_frame(std::string_view text) {
    Json frame = Json::parse(text, nullptr, false);
    if (frame.is_discarded()) return reject(nullptr, "Malformed frame: not JSON");
    if (!frame.is_object()) return reject(nullptr, "Malformed frame: not a JSON object");
    Json id = frame.contains("id") ? frame["id"] : Json(nullptr);
    // Only a number or text can identify a call; anything else would echo arbitrary data back.
    if (!id.is_number() && !id.is_string()) return reject(nullptr, "Malformed frame: \"id\" must be a number or text");
    if (!frame.contains("cmd") || !frame["cmd"].is_string())
        return reject(id, "Malformed frame: \"cmd\" must be text");
    Json args = frame.contains("args") ? frame["args"] : Json::object();
    if (args.is_null()) args = Json::object();
    if (!args.is_object()) return reject(id, "Malformed frame: \"args\" must be an object");
    return CommandFrame{std::move(id), frame["cmd"].get<std::string>(), std::move(args)};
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
