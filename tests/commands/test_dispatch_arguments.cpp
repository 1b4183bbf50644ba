// Calls that must fail before their command runs: unknown names and bad arguments.

#include <gtest/gtest.h>

#include "tests/commands/dispatch_fixture.hpp"

namespace tavrolin::testing {
namespace {

using app::Json;

// Each name must fail, and the error must repeat it exactly as given. The list holds near misses
// of get_peers (upper case, a hyphen, a space on either side, camel case), so matching that
// trimmed or folded names would be caught.
TEST(DispatchUnknownNames, AnswersNotFoundForEveryNameOutsideTheTable) {
    DispatchFixture backend;
    // The loop variable is a std::string, not auto, because the list holds plain C strings and the
    // expected text is built with + from a literal and the name.
    for (const std::string name : {"", "nope", "GET_PEERS", "get-peers", " get_peers", "get_peers ", "getPeers",
                                   "run_tests", "export_csv_to_files"}) {
        // ASSERT ends the test on an unexpected success, so error() below is read only from an
        // answer that failed.
        auto answer = backend.call(name);
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), "Command " + name + " not found");
    }
}

// One row of the table below: a call and the whole error text it must produce, compared for
// equality and not by a fragment.
struct BadArguments {
    const char* command;
    Json args;
    std::string error;
};

// The starting point for the run_test rows. It carries all five keys with acceptable values, so a
// row that changes one key fails because of that key.
Json valid_run_test_args() {
    return {{"targetIp", "127.0.0.1"}, {"targetPort", 1}, {"remoteName", "peer"}, {"durationSecs", 1}, {"streams", 1}};
}

// Takes args by value, so the caller's object stays as it was and can serve the next row. An
// existing key is overwritten and a new one is added.
Json with(Json args, const char* key, Json value) {
    args[key] = std::move(value);
    return args;
}

Json without(Json args, const char* key) {
    args.erase(key);
    return args;
}

// Builds the outer wording shared by the argument errors. For key ip, command probe_peer and
// reason R it gives: invalid args `ip` for command `probe_peer`: R.
std::string invalid(const char* key, const char* command, const std::string& reason) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

// An absent key names the command and the key twice, once in the outer wording and once in the
// reason: invalid args `ip` for command `probe_peer`: command probe_peer missing required key ip.
std::string missing(const char* key, const char* command) {
    return invalid(key, command, std::string("command ") + command + " missing required key " + key);
}

// A whole number outside the range is an invalid value, while another JSON type, or a floating
// point number even for an integer key, is an invalid type. A key set to null counts as present
// with the wrong type, but arguments that are null or an array as a whole count as having no keys.
TEST(DispatchArguments, RefusesMissingMistypedAndOutOfRangeArgumentsWithTheirTexts) {
    const Json probe = {{"ip", "127.0.0.1"}, {"port", 15201}};
    // The numbers sit on the edges: 65536 is one above the largest u16, 4294967296 one above the
    // largest u32, and 0 and 86401 lie just outside the allowed duration. 18446744073709551615 is
    // the largest u64, so it passes the type check and is refused by the duration check. In the
    // last row streams is missing and targetPort is -1; targetPort comes earlier in the command's
    // order, so it is reported.
    const std::vector<BadArguments> cases{
        {"probe_peer", Json::object(), missing("ip", "probe_peer")},
        {"probe_peer", Json(nullptr), missing("ip", "probe_peer")},
        {"probe_peer", Json::array({"127.0.0.1", 15201}), missing("ip", "probe_peer")},
        {"probe_peer", without(probe, "port"), missing("port", "probe_peer")},
        {"probe_peer", with(probe, "ip", 5), invalid("ip", "probe_peer", "invalid type: integer `5`, expected a string")},
        {"probe_peer", with(probe, "ip", nullptr), invalid("ip", "probe_peer", "invalid type: null, expected a string")},
        {"probe_peer", with(probe, "ip", Json::array()), invalid("ip", "probe_peer", "invalid type: sequence, expected a string")},
        {"probe_peer", with(probe, "port", 65536), invalid("port", "probe_peer", "invalid value: integer `65536`, expected u16")},
        {"probe_peer", with(probe, "port", -1), invalid("port", "probe_peer", "invalid value: integer `-1`, expected u16")},
        {"probe_peer", with(probe, "port", "15201"), invalid("port", "probe_peer", "invalid type: string \"15201\", expected u16")},
        {"probe_peer", with(probe, "port", 1.5), invalid("port", "probe_peer", "invalid type: floating point `1.5`, expected u16")},
        {"probe_peer", with(probe, "port", true), invalid("port", "probe_peer", "invalid type: boolean `true`, expected u16")},
        {"probe_peer", with(probe, "port", Json::object()), invalid("port", "probe_peer", "invalid type: map, expected u16")},
        {"run_test", without(valid_run_test_args(), "targetIp"), missing("targetIp", "run_test")},
        {"run_test", without(valid_run_test_args(), "targetPort"), missing("targetPort", "run_test")},
        {"run_test", without(valid_run_test_args(), "remoteName"), missing("remoteName", "run_test")},
        {"run_test", without(valid_run_test_args(), "durationSecs"), missing("durationSecs", "run_test")},
        {"run_test", without(valid_run_test_args(), "streams"), missing("streams", "run_test")},
        {"run_test", with(valid_run_test_args(), "targetPort", 65536),
         invalid("targetPort", "run_test", "invalid value: integer `65536`, expected u16")},
        {"run_test", with(valid_run_test_args(), "durationSecs", -10),
         invalid("durationSecs", "run_test", "invalid value: integer `-10`, expected u64")},
        {"run_test", with(valid_run_test_args(), "streams", 4294967296ULL),
         invalid("streams", "run_test", "invalid value: integer `4294967296`, expected u32")},
        {"run_test", with(valid_run_test_args(), "streams", -1),
         invalid("streams", "run_test", "invalid value: integer `-1`, expected u32")},
        {"run_test", with(valid_run_test_args(), "remoteName", 7),
         invalid("remoteName", "run_test", "invalid type: integer `7`, expected a string")},
        {"run_test", with(valid_run_test_args(), "durationSecs", 1e30),
         invalid("durationSecs", "run_test", "invalid type: floating point `1e+30`, expected u64")},
        // Well-formed, but not a duration a test can run for.
        {"run_test", with(valid_run_test_args(), "durationSecs", 0), "Duration must be between 1 and 86400 seconds"},
        {"run_test", with(valid_run_test_args(), "durationSecs", 86401), "Duration must be between 1 and 86400 seconds"},
        {"run_test", with(valid_run_test_args(), "durationSecs", 18446744073709551615ULL),
         "Duration must be between 1 and 86400 seconds"},
        // The first bad key in the command's own order is the one reported.
        {"run_test", Json::object(), missing("targetIp", "run_test")},
        {"run_test", with(without(valid_run_test_args(), "streams"), "targetPort", -1),
         invalid("targetPort", "run_test", "invalid value: integer `-1`, expected u16")},
    };
    // One backend serves the whole table, so its event list gathers whatever any row might start
    // and a single check after the loop covers them all.
    DispatchFixture backend;
    for (const auto& bad : cases) {
        auto answer = backend.call(bad.command, bad.args);
        ASSERT_FALSE(answer) << bad.command << " " << bad.args.dump();
        EXPECT_EQ(answer.error(), bad.error) << bad.args.dump();
    }
    // Refused before running: no phase started.
    EXPECT_TRUE(backend.events().events().empty());
}

TEST(DispatchArguments, IgnoresUnknownKeysAndCommandsWithoutArguments) {
    DispatchFixture backend;
    // An empty object, null and an object with an unknown key must all give the same answer as a
    // call without arguments.
    for (const Json& args : {Json::object(), Json(nullptr), Json{{"extra", 1}}}) {
        auto answer = backend.call("get_server_port", args);
        ASSERT_TRUE(answer) << args.dump();
        EXPECT_EQ(*answer, Json(15201));
    }
}

}  // namespace
}  // namespace tavrolin::testing
