// How both faces read a call from their page and run it: the frame rules with their exact texts,
// and the runner that hands every outcome, a thrown one included, back as an answer.

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app/commands/command_call.hpp"
#include "tests/commands/dispatch_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace tavrolin::testing {
namespace {

using app::CommandCall;
using app::Json;

// Covers the way of a command from page text to answer: parse_command_call turns a frame into a
// name and an argument object or refuses it with a fixed text, and start_command_call runs the
// call and passes its outcome to a callback. The runner tests go through run_call, which blocks
// for that callback and takes either the real dispatcher or a small replacement coroutine.
// Refusals and thrown exceptions both come back as error results, so the caller has just one path
// to handle.
TEST(CommandCallFrames, RefusesMalformedFramesWithTheirTexts) {
    struct Case { const char* text; const char* error; };
    // The rows follow the order of the checks: valid JSON, then an object, then "cmd", then
    // "args". {"args":[1]} breaks two rules and gets the "cmd" text because that is tested first.
    // Empty or false-like values such as [], 0 and false are refused as "args", not treated as
    // absent.
    for (const auto& [text, error] : std::vector<Case>{
             {"", "Malformed frame: not JSON"},
             {"{", "Malformed frame: not JSON"},
             {"\xff\xfe", "Malformed frame: not JSON"},
             {R"({"cmd":"get_peers"} x)", "Malformed frame: not JSON"},
             {"[1,2]", "Malformed frame: not a JSON object"},
             {"null", "Malformed frame: not a JSON object"},
             {R"("get_peers")", "Malformed frame: not a JSON object"},
             {"{}", "Malformed frame: \"cmd\" must be text"},
             {R"({"cmd":5})", "Malformed frame: \"cmd\" must be text"},
             {R"({"cmd":null,"args":{}})", "Malformed frame: \"cmd\" must be text"},
             {R"({"cmd":["get_peers"]})", "Malformed frame: \"cmd\" must be text"},
             {R"({"args":[1]})", "Malformed frame: \"cmd\" must be text"},
             {R"({"cmd":"get_peers","args":[1]})", "Malformed frame: \"args\" must be an object"},
             {R"({"cmd":"get_peers","args":[]})", "Malformed frame: \"args\" must be an object"},
             {R"({"cmd":"get_peers","args":"{}"})", "Malformed frame: \"args\" must be an object"},
             {R"({"cmd":"get_peers","args":0})", "Malformed frame: \"args\" must be an object"},
             {R"({"cmd":"get_peers","args":false})", "Malformed frame: \"args\" must be an object"}}) {
        auto call = app::parse_command_call(text);
        ASSERT_FALSE(call) << text;
        EXPECT_EQ(call.error(), error) << text;
    }
}

TEST(CommandCallFrames, ReadsTheCommandAndAnObjectOfArguments) {
    struct Case { const char* text; const char* cmd; Json args; };
    // Missing, null and empty "args" all become an empty object, so commands always receive an
    // object. Unknown keys are ignored and key order does not matter. An empty "cmd" passes here,
    // leaving it to the dispatcher to reject the name, and an escaped character arrives as UTF-8.
    for (const auto& [text, cmd, args] : std::vector<Case>{
             {R"({"cmd":"get_peers"})", "get_peers", Json::object()},
             {R"({"cmd":"get_peers","args":null})", "get_peers", Json::object()},
             {R"({"cmd":"get_peers","args":{}})", "get_peers", Json::object()},
             {R"({"args":{"ip":"10.0.0.2","port":15201},"cmd":"probe_peer"})", "probe_peer",
              Json{{"ip", "10.0.0.2"}, {"port", 15201}}},
             {R"({"id":7,"cmd":"","args":{"a":[1]},"extra":true})", "", Json{{"a", Json::array({1})}}},
             {" {\"cmd\":\"n\\u00e4me\"}\n", "n\xc3\xa4me", Json::object()}}) {
        auto call = app::parse_command_call(text);
        ASSERT_TRUE(call) << text << ": " << call.error();
        EXPECT_EQ(call->cmd, cmd) << text;
        EXPECT_EQ(call->args, args) << text;
    }
}

// The runner with the real dispatcher, or a stand-in for it; waits for the one answer.
Result<Json> run_call(DispatchFixture& backend, CommandCall call, app::CommandRunner runner = app::dispatch) {
    // The callback holds a reference to this promise, and the call a reference to `dialogs`; both
    // stay valid because the function does not return before the answer is in.
    std::promise<Result<Json>> answered;
    auto answer = answered.get_future();
    app::NoDialogs dialogs;
    app::start_command_call(
        backend.handle(), dialogs, std::move(call),
        [&answered](Result<Json> outcome) { answered.set_value(std::move(outcome)); }, runner);
    // Blocks the test thread while the call runs on the backend's runtime. A runner that never
    // answered would hang here.
    return answer.get();
}

// Returns its inputs, which shows that the runner hands the name and arguments on unchanged.
boost::asio::awaitable<Result<Json>> echo(app::AppHandle, app::Dialogs&, std::string name, Json args) {
    co_return Json{{"name", name}, {"args", args}};
}

boost::asio::awaitable<Result<Json>> throwing(app::AppHandle, app::Dialogs&, std::string name, Json) {
    throw std::runtime_error("no room left for " + name);
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the plain call itself instead of the awaited command.
    co_return Json();
}

TEST(CommandCallRunner, AnswersWhatTheDispatcherAnswers) {
    DispatchFixture backend;
    auto port = run_call(backend, *app::parse_command_call(R"({"cmd":"get_server_port","args":null})"));
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(*port, Json(15201));

    // An unknown name is an ordinary error result from the dispatcher, so it carries no "Command
    // failed" prefix, unlike a thrown one.
    auto unknown = run_call(backend, {"no_such_command", Json::object()});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Command no_such_command not found");

    // Only `ip` is given, so the text must name the missing `port` along with the command.
    auto refused = run_call(backend, {"probe_peer", Json{{"ip", "127.0.0.1"}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "invalid args `port` for command `probe_peer`: command probe_peer missing required key port");

    auto echoed = run_call(backend, {"anything", Json{{"a", 1}}}, echo);
    ASSERT_TRUE(echoed);
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(*echoed, (Json{{"name", "anything"}, {"args", {{"a", 1}}}}));
}

TEST(CommandCallRunner, AnswersAThrownCommandWithItsTextAndLogsIt) {
    DispatchFixture backend;
    // Set up before the call so that it is already capturing when the failure is logged.
    LogCapture log("shell");
    auto answer = run_call(backend, {"export_csv", Json::object()}, throwing);
    ASSERT_FALSE(answer);
    // The answer holds the exception's text after a general prefix, while the log line also names
    // the command that failed.
    EXPECT_EQ(answer.error(), "Command failed: no room left for export_csv");
    EXPECT_TRUE(log.contains("error Command export_csv failed: no room left for export_csv"));
}

}  // namespace
}  // namespace tavrolin::testing
