// `tavrolin test` as a user runs it: durations it refuses as usage errors, and the refusal while
// another test on the same data directory runs.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/shell/child_process.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::map<std::string, std::optional<std::string>> quiet_env(const fs::path& data_home) {
    return {{"XDG_DATA_HOME", data_home.string()}, {"TAVROLIN_LOG", "off"}, {"TAVROLIN_LOG_STYLE", "never"}};
}

std::vector<std::string> test_command(std::uint16_t port, std::vector<std::string> options) {
    std::vector<std::string> args{TAVROLIN_BINARY, "test", "127.0.0.1:" + std::to_string(port)};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

std::uint16_t closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();  // closed again when the acceptor goes
}

// Waits until the child has written `text` on stderr.
bool stderr_shows(ChildProcess& child, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child.stderr_text().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(TestCommandDuration, OutOfRangeIsAUsageErrorBeforeAnythingOpens) {
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string on_stderr;
    };
    const auto port = closed_port();
    const std::vector<Case> cases{
        {{"-t", "0"}, 2, "\nDuration must be between 1 and 86400 seconds\n"},
        {{"-t", "86401"}, 2, "\nDuration must be between 1 and 86400 seconds\n"},
        {{"--time=18446744073709551615"}, 2, "\nDuration must be between 1 and 86400 seconds\n"},
        {{"-t", "0", "-P", "4", "--json"}, 2, "\nDuration must be between 1 and 86400 seconds\n"},
        // The bounds themselves are taken: the test starts and meets the closed port.
        {{"-t", "1"}, 1, "\nTest failed: Latency connect failed: "},
        {{"-t", "86400"}, 1, "\nTest failed: Latency connect failed: "},
    };
    for (const auto& c : cases) {
        TempDir data;
        ChildProcess program(test_command(port, c.options), quiet_env(data.path()));
        const auto status = program.wait(20s);
        // Leading line feed: the text starts a line of its own.
        const auto shown = "\n" + program.stderr_text();
        EXPECT_EQ(status, c.status) << c.options.front() << shown;
        EXPECT_NE(shown.find(c.on_stderr), std::string::npos) << c.options.front() << shown;
        EXPECT_EQ(program.stdout_rest(), "");
        // A refused duration is refused before the history is even created.
        EXPECT_EQ(fs::exists(data.path() / "net.tavrolin.Tavrolin"), c.status == 1) << c.options.front();
    }
}

// The stream's lines, each checked to be one JSON object of the current schema.
std::vector<nlohmann::ordered_json> stream_lines(const std::string& text) {
    std::vector<nlohmann::ordered_json> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        auto line = nlohmann::ordered_json::parse(text.substr(start, end - start));
        EXPECT_TRUE(line.is_object());
        EXPECT_EQ(line.begin().key(), "type");
        EXPECT_EQ(line["schema"], 2);
        lines.push_back(std::move(line));
    }
    EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
    return lines;
}

TEST(TestCommandJsonStream, OneObjectPerLineFromStartToResultAndWarningsOnlyOnStderr) {
    TempDir data;
    LoopbackServer server;
    auto env = quiet_env(data.path());
    env["TAVROLIN_LOG"] = std::nullopt;  // unset: the stream owns the terminal, info lines stay out
    ChildProcess test(test_command(server.port(), {"-t", "2", "--json-stream"}), env);
    ASSERT_EQ(test.wait(60s), 0) << test.stderr_text();
    EXPECT_EQ(test.stderr_text().find(" info "), std::string::npos) << test.stderr_text();

    const auto lines = stream_lines(test.stdout_rest());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front()["type"], "start");
    EXPECT_EQ(lines.front()["duration_secs"], 2);
    EXPECT_EQ(lines.back()["type"], "result");
    const auto& result = lines.back()["result"];
    EXPECT_EQ(result["duration_secs"], 2);
    EXPECT_TRUE(result["download_loaded_samples"].is_number()) << result;

    std::vector<std::string> phases;
    std::map<std::string, std::size_t> counts;
    std::vector<double> ping_times;
    for (const auto& line : lines) {
        ++counts[line["type"].get<std::string>()];
        if (line["type"] == "phase") phases.push_back(line["phase"]);
        if (line["type"] == "progress" && line["phase"] == "latency") {
            // A ping says what it measured, and when, to the microsecond: loopback pings all fall
            // within the phase's first millisecond.
            EXPECT_FALSE(line.contains("current_mbps")) << line;
            EXPECT_GT(line["rtt_ms"].get<double>(), 0.0) << line;
            ping_times.push_back(line["elapsed_ms"].get<double>());
        } else if (line["type"] == "progress") {
            EXPECT_TRUE(line["current_mbps"].is_number()) << line;
            // Retransmissions so far where this end sends; the download's sender is the peer.
            ASSERT_TRUE(line.contains("retrans_pct")) << line;
            if (line["phase"] == "upload") EXPECT_GE(line["retrans_pct"].get<double>(), 0.0) << line;
            else EXPECT_TRUE(line["retrans_pct"].is_null()) << line;
        }
        if (line["type"] == "loaded_latency") {
            EXPECT_TRUE(line["rtt_ms"].is_number()) << line;
            EXPECT_EQ(line["phase"], phases.back()) << line;
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"latency", "upload", "download"}));
    ASSERT_EQ(ping_times.size(), 20u);
    EXPECT_GT(ping_times.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(ping_times.begin(), ping_times.end()));
    EXPECT_GT(ping_times.back(), ping_times.front()) << "each ping has its own time";
    EXPECT_GE(counts["progress"], 20u) << "every answered idle ping, then the throughput samples";
    EXPECT_EQ(counts["loaded_latency"],
              result["upload_loaded_samples"].get<std::size_t>() + result["download_loaded_samples"].get<std::size_t>());
}

TEST(TestCommandJsonStream, AFailedTestEndsWithAnErrorLine) {
    TempDir data;
    ChildProcess test(test_command(closed_port(), {"--json-stream"}), quiet_env(data.path()));
    EXPECT_EQ(test.wait(30s), 1);
    const auto lines = stream_lines(test.stdout_rest());
    ASSERT_EQ(lines.size(), 3u) << "start, the latency phase, the error";
    EXPECT_EQ(lines.back()["type"], "error");
    EXPECT_TRUE(lines.back()["message"].get<std::string>().starts_with("Latency connect failed: ")) << lines.back();
}

TEST(TestCommandOneAtATime, ASecondTestOnTheSameDataDirectoryIsRefusedAndTheFirstFinishes) {
    TempDir data;
    LoopbackServer server;
    ChildProcess first(test_command(server.port(), {"-t", "2", "--json"}), quiet_env(data.path()));
    // Plain progress lines on a pipe: once a phase has started, the first holds the lock.
    ASSERT_TRUE(stderr_shows(first, "upload: started", 30s)) << first.stderr_text();

    ChildProcess second(test_command(server.port(), {"-t", "1", "--json"}), quiet_env(data.path()));
    EXPECT_EQ(second.wait(20s), 1);
    EXPECT_EQ(second.stderr_text(), "Another test is already running\n");
    EXPECT_EQ(second.stdout_rest(), "");

    EXPECT_EQ(first.wait(60s), 0) << first.stderr_text();
    const auto record = first.read_line(1s);
    ASSERT_TRUE(record);
    EXPECT_NE(record->find(R"("duration_secs":2,)"), std::string::npos) << *record;

    // Once the first is done, the next test on that directory runs.
    ChildProcess third(test_command(server.port(), {"-t", "1", "--json"}), quiet_env(data.path()));
    EXPECT_EQ(third.wait(60s), 0) << third.stderr_text();
}

TEST(TestCommandOneAtATime, AProgramEndedMidTestLeavesNoLockBehind) {
    LoopbackServer server;
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        TempDir data;
        ChildProcess stopped(test_command(server.port(), {"-t", "60"}), quiet_env(data.path()));
        ASSERT_TRUE(stderr_shows(stopped, "upload: started", 30s)) << stopped.stderr_text();
        stopped.signal(signal);
        EXPECT_EQ(stopped.wait(20s), 128 + signal);

        ChildProcess next(test_command(server.port(), {"-t", "1", "--json"}), quiet_env(data.path()));
        EXPECT_EQ(next.wait(60s), 0) << signal << ": " << next.stderr_text();
    }
}

}  // namespace
}  // namespace tavrolin::testing
