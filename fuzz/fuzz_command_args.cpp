// A page's command arguments: any JSON a page can send, decoded the way the dispatcher decodes
// probe_peer and run_test. A decoder that accepts must hand back exactly the value sent, in range;
// one that refuses must say which key of which command. Where decoding fails, the dispatcher
// itself must answer that same error and start nothing (so no input here reaches the network).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "app/commands/command_args.hpp"
#include "app/commands/commands.hpp"
#include "app/records/events.hpp"
#include "app/lib/runtime.hpp"
#include "core/protocol.hpp"

namespace {

using namespace tavrolin::app;

enum class Kind { Text, U16, U32, U64 };
struct Arg {
    std::string_view key;
    Kind kind;
};
struct CommandArgs {
    std::string_view name;
    std::vector<Arg> args;
};

const std::vector<CommandArgs> COMMANDS{
    {"probe_peer", {{"ip", Kind::Text}, {"port", Kind::U16}}},
    {"run_test", {{"targetIp", Kind::Text}, {"targetPort", Kind::U16}, {"remoteName", Kind::Text},
                  {"durationSecs", Kind::U64}, {"streams", Kind::U32}}},
};

// An accepted number must be the non-negative integer that was sent, unchanged.
template <class Unsigned>
std::string check_unsigned(const tavrolin::Result<Unsigned>& decoded, const Json* sent) {
    if (!decoded) return decoded.error();
    if (!sent || !sent->is_number_integer()) __builtin_trap();
    if (!sent->is_number_unsigned() && sent->get<std::int64_t>() < 0) __builtin_trap();
    if (sent->get<std::uint64_t>() != *decoded) __builtin_trap();
    return {};
}

// The decoder's error text, or empty when it accepted (after checking what it accepted).
std::string decode(const Json& args, std::string_view command, const Arg& arg) {
    const Json* sent = args.is_object() && args.contains(arg.key) ? &args[std::string(arg.key)] : nullptr;
    std::string error;
    switch (arg.kind) {
        case Kind::Text: {
            auto decoded = text_arg(args, command, arg.key);
            if (!decoded) { error = decoded.error(); break; }
            if (!sent || !sent->is_string() || sent->get<std::string>() != *decoded) __builtin_trap();
            break;
        }
        case Kind::U16: error = check_unsigned(u16_arg(args, command, arg.key), sent); break;
        case Kind::U32: error = check_unsigned(u32_arg(args, command, arg.key), sent); break;
        case Kind::U64: error = check_unsigned(u64_arg(args, command, arg.key), sent); break;
    }
    const auto prefix = "invalid args `" + std::string(arg.key) + "` for command `" + std::string(command) + "`: ";
    if (!error.empty() && !error.starts_with(prefix)) __builtin_trap();
    if (!tavrolin::core::is_valid_utf8(dump_compact(Json(error)))) __builtin_trap();
    return error;
}

boost::asio::awaitable<void> store_answer(std::optional<tavrolin::Result<Json>>& into, AppHandle app,
                                          std::string name, Json args) {
    into.emplace(co_await dispatch(app, std::move(name), std::move(args)));
}

tavrolin::Result<Json> dispatch_now(std::string_view name, const Json& args) {
    static AppState state;
    static NullEventSink events;
    static Runtime runtime(1);
    std::optional<tavrolin::Result<Json>> answer;
    boost::asio::co_spawn(runtime.executor(), store_answer(answer, AppHandle{state, events, runtime},
                                                           std::string(name), args),
                          boost::asio::use_future)
        .get();
    if (!answer) __builtin_trap();
    return std::move(*answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json args = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (args.is_discarded()) return 0;
    if (args.is_object())
        for (const auto& value : args) (void)describe_json_value(value);

    for (const auto& command : COMMANDS) {
        std::string first_error;
        for (const auto& arg : command.args) {
            auto error = decode(args, command.name, arg);
            if (first_error.empty()) first_error = std::move(error);
        }
        if (first_error.empty()) continue;  // a valid call would go out to the network
        const auto answer = dispatch_now(command.name, args);
        if (answer || answer.error() != first_error) __builtin_trap();
    }
    // Commands without arguments ignore whatever comes with them.
    const auto port = dispatch_now("get_server_port", args);
    if (!port || *port != Json(tavrolin::core::SERVER_PORT)) __builtin_trap();
    return 0;
}
