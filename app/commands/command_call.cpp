/*
 * Turns a text frame into a command call and runs that call as a detached coroutine.
 * parse_command_call chains the two parsing steps and passes on the first error.
 * start_command_call spawns a task that awaits the runner and hands its outcome to the answer
 * callback; standard exceptions from the runner become error results on the way.
 */
#include "app/commands/command_call.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/log.hpp"

namespace tavrolin::app {
namespace {

namespace asio = boost::asio;

// The faces' logger: a failed call is reported where the call came in.
spdlog::logger& log() {
    static const auto logger = module_logger("shell");
    return *logger;
}

asio::awaitable<Result<Json>> run_caught(CommandRunner run, AppHandle app, Dialogs& dialogs, CommandCall call) {
    try {
        // `call.cmd` is copied, not moved, because the handler below still needs the name for its
        // log line.
        co_return co_await run(app, dialogs, call.cmd, std::move(call.args));
    } catch (const std::exception& e) {
        log().error("Command {} failed: {}", call.cmd, e.what());
        co_return fail(std::string("Command failed: ") + e.what());
    }
}

}  // namespace

Result<Json> parse_frame_object(std::string_view text) {
    // With exceptions turned off, bad text comes back as a discarded value instead of a throw.
    Json frame = Json::parse(text, nullptr, false);
    if (frame.is_discarded()) return fail("Malformed frame: not JSON");
    if (!frame.is_object()) return fail("Malformed frame: not a JSON object");
    return frame;
}

Result<CommandCall> read_command_call(const Json& frame) {
    const auto cmd = frame.find("cmd");
    if (cmd == frame.end() || !cmd->is_string()) return fail("Malformed frame: \"cmd\" must be text");
    const auto args = frame.find("args");
    if (args == frame.end() || args->is_null()) return CommandCall{cmd->get<std::string>(), Json::object()};
    if (!args->is_object()) return fail("Malformed frame: \"args\" must be an object");
    return CommandCall{cmd->get<std::string>(), *args};
}

Result<CommandCall> parse_command_call(std::string_view text) {
    auto frame = parse_frame_object(text);
    if (!frame) return fail(frame.error());
    return read_command_call(*frame);
}

void start_command_call(AppHandle app, Dialogs& dialogs, CommandCall call, CallAnswer answer, CommandRunner run) {
    auto task = [run, app, &dialogs, call = std::move(call), answer = std::move(answer)]() mutable
        -> asio::awaitable<void> {
        auto outcome = co_await run_caught(run, app, dialogs, std::move(call));
        answer(std::move(outcome));
    };
    // Passing the lambda itself, not its awaitable, lets co_spawn keep the captured call and
    // answer alive until the coroutine ends.
    asio::co_spawn(app.runtime.executor(), std::move(task), asio::detached);
}

}  // namespace tavrolin::app
