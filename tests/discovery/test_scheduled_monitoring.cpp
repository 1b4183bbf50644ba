// `serve` with a schedule and metrics on one namespaced machine, testing the other by its
// announced name: results pile up in its history and show in its metrics, a peer that goes away
// shows as failures, and the schedule picks up again when the peer is back.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/discovery/netns_machines.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;

const std::string SUCCESS_LINE = "Scheduled test of box-b: upload";
const std::string FAILURE_LINE = "Scheduled test of box-b failed: ";
const std::string METRICS_URL = "http://10.77.0.1:9715/metrics";

class ScheduledMonitoring : public ::testing::Test {
protected:
    void SetUp() override {
        switch (machines.start()) {
        case NetnsMachines::Outcome::NotPermitted:
            GTEST_SKIP() << "network namespaces cannot be created here (needs root): the two-machine test is skipped";
        case NetnsMachines::Outcome::Failed: FAIL() << "could not set up the namespaced machines"; break;
        case NetnsMachines::Outcome::Ready: break;
        }
    }

    // Machine b scrapes machine a across the link, sending a Host of its own choosing: an endpoint
    // bound to a LAN address answers whatever name the scraper used.
    std::string scrape() {
        const std::string fetch =
            "import urllib.request\n"
            "request = urllib.request.Request('" + METRICS_URL + "', headers={'Host': 'monitor.example:9090'})\n"
            "print(urllib.request.urlopen(request, timeout=10).read().decode(), end='')\n";
        return machines.output_of('b', {"python3", "-c", fetch});
    }

    static long metric(const std::string& text, const std::string& series) {
        std::string pattern = "\n";
        pattern += std::regex_replace(series, std::regex(R"([{}"\\.])"), R"(\$&)");
        pattern += " ([0-9.e+]+)\n";
        const std::regex line(pattern);
        std::smatch match;
        return std::regex_search(text, match, line) ? std::lround(std::stod(match[1].str())) : -1;
    }

    nlohmann::json history_of_a() {
        const auto out = machines.output_of('a', {TAVROLIN_BINARY, "history", "--json", "--data-dir",
                                                  machines.data_dir('a').string()});
        return nlohmann::json::parse(out, nullptr, false);
    }

    int successes() const { return NetnsMachines::count(machines.read_log('a', "serve.log"), SUCCESS_LINE); }

    NetnsMachines machines;
};

TEST_F(ScheduledMonitoring, StoresEachRunShowsItInMetricsCountsFailuresAndResumes) {
    pid_t peer = machines.spawn('b', "serve.log", {TAVROLIN_BINARY, "serve"});
    // One round is 1 s each way plus 5 s: an 8 s interval is the shortest the schedule accepts
    // with a second to spare.
    machines.spawn('a', "serve.log", {TAVROLIN_BINARY, "serve", "--peer", "name:box-b", "--interval", "8s", "-t", "1",
                                      "--metrics", "10.77.0.1:9715"});

    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", SUCCESS_LINE, 3, 60s)) << machines.read_log('a', "serve.log");
    // The very first run may come before discovery has seen the peer; then it is a failure, not a result.
    const auto early_failures = NetnsMachines::count(machines.read_log('a', "serve.log"), FAILURE_LINE);
    const auto history = history_of_a();
    ASSERT_TRUE(history.is_array()) << history;
    EXPECT_EQ(history.size(), 3u) << history;
    for (const auto& result : history) {
        EXPECT_EQ(result["remote_name"], "box-b");
        EXPECT_EQ(result["remote_ip"], "10.77.0.2");
        EXPECT_EQ(result["duration_secs"], 1);
    }

    const auto metrics = scrape();
    EXPECT_EQ(metric(metrics, R"(tavrolin_peer_runs_total{peer="box-b"})"), 3 + early_failures) << metrics;
    EXPECT_EQ(metric(metrics, R"(tavrolin_peer_failures_total{peer="box-b"})"), early_failures) << metrics;
    EXPECT_GT(metric(metrics, R"(tavrolin_peer_download_bytes_per_second{peer="box-b"})"), 0) << metrics;
    EXPECT_GT(metric(metrics, R"(tavrolin_peer_last_success_timestamp_seconds{peer="box-b"})"), 0) << metrics;
    const auto file = machines.machine_dir('a') / "scraped.txt";
    std::ofstream(file) << metrics;
    EXPECT_EQ(std::system(("promtool check metrics < '" + file.string() + "'").c_str()), 0) << metrics;

    machines.stop(peer);
    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", FAILURE_LINE, early_failures + 1, 30s))
        << machines.read_log('a', "serve.log");
    EXPECT_GE(metric(scrape(), R"(tavrolin_peer_failures_total{peer="box-b"})"), early_failures + 1);

    const int before = successes();
    peer = machines.spawn('b', "serve-again.log", {TAVROLIN_BINARY, "serve"});
    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", SUCCESS_LINE, before + 1, 40s)) << machines.read_log('a', "serve.log");
    EXPECT_EQ(history_of_a().size(), static_cast<std::size_t>(before + 1));
}

}  // namespace
}  // namespace tavrolin::testing
