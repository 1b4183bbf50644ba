// `tavrolin serve` with bad settings stops at start, before it listens or announces anything,
// with a usage status and one line naming the problem.

#include <fstream>

#include <gtest/gtest.h>

#include "tests/shell/child_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;

// Runs the built program as a child process, so the settings pass through the real command line,
// exit status and error output. The cases cover both sources, options and a config file.
TEST(ServeStart, BadSettingsStopServeAtOnceNamingTheProblem) {
    TempDir dir;
    const auto absent = (dir.path() / "absent.json").string();
    const auto too_often = (dir.path() / "too-often.json").string();
    // Each peer takes 3 x 2 + 5 = 11 s, so two need 22 s and the 20 s interval falls short.
    std::ofstream(too_often) << R"({"peers": ["10.0.0.5", "10.0.0.6"], "interval": "20s", "duration_secs": 3})";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--peer", "studio-pc"},
         "Unknown peer syntax 'studio-pc': expected ADDRESS, ADDRESS:PORT, [IPv6]:PORT or name:ANNOUNCED-NAME"},
        {{"--peer", "10.0.0.5", "--interval", "20s"},
         "Interval of 20 s is shorter than one round of the schedule: 25 s (1 peer(s), each 10 s x 2 + 5 s)"},
        {{"--config", too_often},
         "Interval of 20 s is shorter than one round of the schedule: 22 s (2 peer(s), each 3 s x 2 + 5 s)"},
        {{"--config", absent}, "Cannot read the config file " + absent + ": No such file or directory"},
        {{"--metrics", "9715"}, "Invalid metrics address '9715': expected ADDRESS:PORT, e.g. 127.0.0.1:9715"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> argv{TAVROLIN_BINARY, "serve"};
        argv.insert(argv.end(), args.begin(), args.end());
        // The data directory is redirected into the temporary one, which keeps the run away from
        // the data of the user who starts the tests.
        ChildProcess serve(argv, {{"XDG_DATA_HOME", dir.path().string()}});
        // A `serve` that accepted its settings would go on running, so the wait has a limit.
        EXPECT_EQ(serve.wait(20s), 2) << message;
        // The comparison is exact: any further line on the error output, such as a usage text,
        // fails the test.
        EXPECT_EQ(serve.stderr_text(), message + "\n");
    }
}

}  // namespace
}  // namespace tavrolin::testing
