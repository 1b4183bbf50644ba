// The settings of `serve`: config file and command line, what they become, and the exact message
// that stops `serve` at start when they are wrong.

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "app/monitoring/serve_config.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using app::ServeConfig;

// Takes the text through both stages, parsing and settling, and hands back the error of whichever
// refuses it. The name "serve.json" is only what messages quote; this helper writes no such file.
Result<app::ServeSettings> settle_file(const std::string& text) {
    auto config = app::parse_serve_config(text, "serve.json");
    if (!config) return fail(config.error());
    return app::settle_serve_config(*config);
}

// A config text with the whole message it must produce. Messages are compared for equality, so a
// change of wording has to be made here as well.
struct Refused {
    std::string config_text;
    std::string message;
};

TEST(ServeSettings, RefusesBadConfigurationNamingTheProblem) {
    // Defaults take part in several cases. With no duration given, a peer takes 10 x 2 + 5 = 25 s,
    // so an interval of 20 is too short. Two peers at 15 s need 2 x 35 = 70 s, more than the 60 s
    // of "1m". With "both" a third transfer is added, 10 x 3 + 5 = 35 s, so an interval of 30 is
    // refused that would do without it. A schedule key such as "interval" or "both" with no peers
    // is an error, not an empty schedule.
    const std::vector<Refused> cases{
        {R"({"peers": ["studio-pc"]})",
         "Unknown peer syntax 'studio-pc': expected ADDRESS, ADDRESS:PORT, [IPv6]:PORT or name:ANNOUNCED-NAME"},
        {R"({"peers": ["name:"]})",
         "Unknown peer syntax 'name:': expected ADDRESS, ADDRESS:PORT, [IPv6]:PORT or name:ANNOUNCED-NAME"},
        {R"({"peers": ["[fe80::1"]})",
         "Unknown peer syntax '[fe80::1': expected ADDRESS, ADDRESS:PORT, [IPv6]:PORT or name:ANNOUNCED-NAME"},
        {R"({"peers": ["10.0.0.300"]})",
         "Unknown peer syntax '10.0.0.300': expected ADDRESS, ADDRESS:PORT, [IPv6]:PORT or name:ANNOUNCED-NAME"},
        {R"({"peers": ["10.0.0.5:0"]})", "Invalid port in peer '10.0.0.5:0': expected 1 to 65535"},
        {R"({"peers": ["[::1]:70000"]})", "Invalid port in peer '[::1]:70000': expected 1 to 65535"},
        {R"({"peers": ["10.0.0.5"], "interval": 20})",
         "Interval of 20 s is shorter than one round of the schedule: 25 s (1 peer(s), each 10 s x 2 + 5 s)"},
        {R"({"peers": ["10.0.0.5", "name:nas"], "interval": "1m", "duration_secs": 15})",
         "Interval of 60 s is shorter than one round of the schedule: 70 s (2 peer(s), each 15 s x 2 + 5 s)"},
        {R"({"peers": ["10.0.0.5"], "interval": "30x"})",
         "Invalid interval '30x': expected seconds, or a number followed by s, m or h (at most one week)"},
        {R"({"peers": ["10.0.0.5"], "interval": "0"})",
         "Invalid interval '0': expected seconds, or a number followed by s, m or h (at most one week)"},
        {R"({"peers": ["10.0.0.5"], "duration_secs": 0})", "Duration must be between 1 and 86400 seconds"},
        {R"({"peers": ["10.0.0.5"], "streams": 17})", "Streams must be between 1 and 16"},
        {R"({"interval": "30m"})", "A schedule needs at least one peer (--peer, or \"peers\" in the config file)"},
        {R"({"metrics": "localhost:9715"})", "Invalid metrics address 'localhost:9715': expected ADDRESS:PORT, e.g. 127.0.0.1:9715"},
        {R"({"metrics": "::1:9715"})", "Invalid metrics address '::1:9715': expected ADDRESS:PORT, e.g. 127.0.0.1:9715"},
        {R"({"browser_test": "off"})", "\"browser_test\" in the config file serve.json must be true or false"},
        {R"({"both": 1})", "\"both\" in the config file serve.json must be true or false"},
        {R"({"iperf3": "no"})", "\"iperf3\" in the config file serve.json must be true or false"},
        {R"({"iperf3_port": 0})", "\"iperf3_port\" in the config file serve.json must be a port from 1 to 65535"},
        {R"({"iperf3_port": 65536})", "\"iperf3_port\" in the config file serve.json must be a port from 1 to 65535"},
        {R"({"both": true})", "A schedule needs at least one peer (--peer, or \"peers\" in the config file)"},
        {R"({"peers": ["10.0.0.5"], "interval": 30, "both": true})",
         "Interval of 30 s is shorter than one round of the schedule: 35 s (1 peer(s), each 10 s x 3 + 5 s)"},
        {R"({"peer": ["10.0.0.5"]})", "Unknown key \"peer\" in the config file serve.json"},
        {R"({"peers": "10.0.0.5"})", "\"peers\" in the config file serve.json must be a list of peer texts"},
        {R"({"duration_secs": -3})", "\"duration_secs\" in the config file serve.json must be a whole number of seconds"},
        {R"({"interval": true})", "\"interval\" in the config file serve.json must be seconds, or a text such as \"30m\""},
        {R"(["10.0.0.5"])", "The config file serve.json must hold a JSON object"},
        {R"({"mesh": 3})", "\"mesh\" in the config file serve.json must be a file or an http(s) URL of a mesh plan"},
        {R"({"mesh": ""})", "\"mesh\" in the config file serve.json must be a file or an http(s) URL of a mesh plan"},
    };
    for (const auto& [text, message] : cases) {
        const auto settled = settle_file(text);
        // Stops at a text that was wrongly accepted, since the next line reads an error that
        // exists only after a refusal.
        ASSERT_FALSE(settled) << text;
        EXPECT_EQ(settled.error(), message) << text;
    }
}

TEST(ServeSettings, ReadsAScheduleWithCommentsAndFillsTheDefaults) {
    // The text holds a // comment, which plain JSON does not allow, so the config parser has to
    // accept it. The escaped quotes belong to JSON; the announced name itself contains plain ones.
    const auto settled = settle_file(R"({
        // the studio and the NAS, every half hour
        "peers": ["192.0.2.7", "name:Studio \"A\"", "[fe80::1]:15300"],
        "streams": 4,
        "metrics": "[::1]:9715"
    })");
    ASSERT_TRUE(settled) << settled.error();
    ASSERT_TRUE(settled->schedule);
    const auto& schedule = *settled->schedule;
    // The text gives neither an interval nor a duration, so 30 minutes and 10 s are the defaults,
    // while the 4 streams come from the text.
    EXPECT_EQ(schedule.interval, 30min);
    EXPECT_EQ(schedule.duration_secs, 10u);
    EXPECT_EQ(schedule.streams, 4u);
    EXPECT_FALSE(schedule.both) << "both directions at once only when asked for";
    // The same key set to true must reach the schedule, which shows that the false above is a
    // default and not a key that is ignored.
    EXPECT_TRUE(settle_file(R"({"peers": ["192.0.2.7"], "both": true})")->schedule->both);
    // A peer given by name has an empty address until discovery supplies one, and its label drops
    // the "name:" prefix. A peer given by address keeps its text as the label, brackets and port
    // included, while the address itself loses the brackets. Where no port is written, 15201 is
    // filled in.
    const std::vector<app::SchedulePeer> expected{
        {"192.0.2.7", std::nullopt, "192.0.2.7", 15201},
        {"Studio \"A\"", "Studio \"A\"", "", 15201},
        {"[fe80::1]:15300", std::nullopt, "fe80::1", 15300},
    };
    EXPECT_EQ(schedule.peers, expected);
    ASSERT_TRUE(settled->metrics);
    // The brackets only separate an IPv6 address from its port, so they are gone from the parsed
    // address.
    EXPECT_EQ(settled->metrics->address().to_string(), "::1");
    EXPECT_EQ(settled->metrics->port(), 9715);
}

TEST(ServeSettings, NothingAskedMeansNoScheduleAndNoMetrics) {
    // An empty object is a valid configuration. Missing peers are an error only when some other
    // schedule key asks for a schedule, as in the refused cases above.
    const auto settled = settle_file("{}");
    ASSERT_TRUE(settled);
    EXPECT_FALSE(settled->schedule);
    EXPECT_FALSE(settled->metrics);
    EXPECT_TRUE(settled->browser_test) << "other devices may test this computer unless told otherwise";
    EXPECT_FALSE(settle_file(R"({"browser_test": false})")->browser_test);
    EXPECT_TRUE(settled->iperf3) << "iperf3 clients get answers unless told otherwise";
    EXPECT_EQ(settled->iperf3_port, 5201);
    // The port is kept even when iperf3 is turned off, so the two keys are settled independently.
    const auto moved = settle_file(R"({"iperf3": false, "iperf3_port": 5202})");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->iperf3);
    EXPECT_EQ(moved->iperf3_port, 5202);
}

TEST(ServeSettings, TheCommandLineWinsKeyByKeyOverTheFile) {
    TempDir dir;
    const auto file = dir.path() / "serve.json";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the settings are loaded. The file sets four keys, and the command line below
    // overrides two of them.
    std::ofstream(file) << R"({"peers": ["192.0.2.7"], "interval": "2h", "duration_secs": 30, "streams": 2})";
    ServeConfig command_line;
    // The list replaces the one in the file and is not added to it, which is why exactly one peer
    // is expected below.
    command_line.peers = std::vector<std::string>{"name:nas"};
    command_line.duration_secs = 5;
    const auto settled = app::load_serve_settings(file, command_line);
    ASSERT_TRUE(settled) << settled.error();
    ASSERT_TRUE(settled->schedule);
    // Interval and streams were left unset on the command line and so come from the file; the
    // duration is 5 s and not the file's 30 s.
    EXPECT_EQ(settled->schedule->interval, 2h);
    EXPECT_EQ(settled->schedule->duration_secs, 5u);
    EXPECT_EQ(settled->schedule->streams, 2u);
    ASSERT_EQ(settled->schedule->peers.size(), 1u);
    EXPECT_EQ(settled->schedule->peers[0].announced_name, "nas");
}

TEST(ServeSettings, AConfigFileThatCannotBeReadIsNamed) {
    TempDir dir;
    const auto missing = dir.path() / "absent.json";
    // A directory is a case of its own: on Linux it can be opened for reading and fails only when
    // it is read, so checking the open alone would miss it.
    const auto directory = dir.path();
    EXPECT_EQ(app::load_serve_settings(missing, {}).error(),
              "Cannot read the config file " + missing.string() + ": No such file or directory");
    EXPECT_EQ(app::load_serve_settings(directory, {}).error(),
              "Cannot read the config file " + directory.string() + ": Is a directory");
    const auto broken = dir.path() / "broken.json";
    std::ofstream(broken) << R"({"peers": [)";
    const auto error = app::load_serve_settings(broken, {}).error();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The rest is the JSON parser's own text and is left open.
    EXPECT_EQ(error.rfind("The config file " + broken.string() + " is not valid JSON: ", 0), 0u) << error;
}

}  // namespace
}  // namespace tavrolin::testing
