#include "faces/cli/json_stream.hpp"

namespace tavrolin::app {

Json json_stream_object(std::string_view type, const Json& fields) {
    Json line = Json::object();
    line["type"] = type;
    line["schema"] = JSON_STREAM_SCHEMA;
    if (fields.is_object())
        for (const auto& [key, value] : fields.items()) line[key] = value;
    return line;
}

void JsonStream::emit(std::string_view name, const Json& payload) {
    if (name == EVENT_TEST_PHASE) write("phase", Json{{"phase", payload}});
    else if (name == EVENT_TEST_PROGRESS) write("progress", payload);
    else if (name == EVENT_TEST_LOADED_LATENCY) write("loaded_latency", payload);
}

void JsonStream::write(std::string_view type, const Json& fields) {
    const auto text = dump_compact(json_stream_object(type, fields)) + "\n";
    std::lock_guard lock(mutex_);
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

}  // namespace tavrolin::app
