// The metrics endpoint over real HTTP on loopback: GET /metrics only, the Host check that keeps a
// rebound DNS name out, peer names escaped as the exposition format requires, and text that
// promtool accepts.

#include <cstdio>
#include <fstream>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "app/lib/runtime.hpp"
#include "app/monitoring/monitor_metrics.hpp"
#include "faces/web/metrics_endpoint.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Fills a MonitorMetrics object with known results and compares the text it renders, both directly
// and as served over a socket. The fixture records one success and one failure, then starts the
// endpoint on a free loopback port with a callback that renders the metrics. The exchange function
// speaks HTTP by hand, so a test can claim whatever Host it likes while still connecting to
// loopback. The last test needs no socket and puts the Host rule's function to work on chosen
// endpoints.
struct Answer {
    // Stays 0 when the reply does not begin with an HTTP/1.1 status line, so it matches no
    // expected status.
    unsigned status = 0;
    std::string head;
    std::string body;
};

// One request on a fresh connection, read to its end.
Answer exchange(std::uint16_t port, const std::string& method, const std::string& target, const std::string& host) {
    // A private context for blocking calls only; the endpoint itself runs on the fixture's
    // runtime.
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    // Connection: close asks the server to end the connection after its answer, which is what lets
    // the read below finish.
    const auto request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    std::string text;
    // The read goes on until the server closes, which Asio reports as an end-of-file error. Taking
    // the error code here keeps that normal ending from being thrown as an exception.
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(text), ec);
    Answer answer;
    // Without the blank line that ends the head, the whole text counts as head and the body stays
    // empty.
    const auto head_end = text.find("\r\n\r\n");
    answer.head = text.substr(0, head_end);
    answer.body = head_end == std::string::npos ? "" : text.substr(head_end + 4);
    // "HTTP/1.1 " is 9 characters long, so the three digits of the status start at position 9.
    if (text.starts_with("HTTP/1.1 ")) answer.status = std::stoul(text.substr(9, 3));
    return answer;
}

// A peer name with every character the format must escape.
const std::string AWKWARD_PEER = "studio \"A\"\\x\ny";
// The same name as a label: each quote and backslash gains a backslash, and the line break becomes
// a backslash and the letter n. The raw string shows these characters exactly as they must be
// served.
const std::string AWKWARD_LABEL = R"(peer="studio \"A\"\\x\ny")";

class MetricsEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        metrics.record_success(AWKWARD_PEER, measured(), 1700000000.5);
        metrics.record_failure(AWKWARD_PEER);
        activity.upload.exchanges = 3;
        activity.download.bytes = 4096;
        // Port 0 lets the system pick a free port, so runs do not collide; the real one is read
        // from the result below.
        auto bound = app::shell::start_metrics_endpoint(runtime, tcp::endpoint(asio::ip::address_v4::loopback(), 0),
                                                         [this] { return metrics.render(); });
        // A failure here also keeps the test body from running, as GoogleTest skips it after a
        // fatal failure in SetUp.
        ASSERT_TRUE(bound) << bound.error();
        port = bound->port();
        // The Host value that matches the binding, port included.
        host = "127.0.0.1:" + std::to_string(port);
    }

    // Values in the units of a test result, namely Mbit/s, milliseconds and percent, which the
    // rendered text has to convert.
    static app::TestResult measured() {
        app::TestResult result;
        result.upload_mbps = 80;
        result.download_mbps = 940;
        result.latency_avg_ms = 1.5;
        result.latency_jitter_ms = 0.25;
        result.latency_loss_pct = 5;
        result.latency_median_ms = 1.0;
        result.upload_loaded_p50_ms = 31.0;
        result.upload_loaded_p90_ms = 40.0;
        result.upload_loaded_p99_ms = 52.0;
        result.upload_loaded_loss_pct = 2.5;
        result.local_link_mbps = 866.5;
        result.peer_link_mbps = 1000;
        result.link_ceiling_mbps = 800;
        result.upload_retrans_pct = 0.5;
        return result;  // no download figures under load: the probe failed in that phase
    }

    // The order of these members matters. The metrics are built with the activity, and the
    // endpoint's callback reads the metrics; members are destroyed in reverse, so the runtime goes
    // before both.
    core::ServerActivity activity;
    app::MonitorMetrics metrics{{AWKWARD_PEER, "10.0.0.2"}, activity};
    app::Runtime runtime{1};
    std::uint16_t port = 0;
    std::string host;
};

// Speeds go from Mbit/s to bytes per second, so 80 becomes 80,000,000 / 8 = 10,000,000;
// milliseconds become seconds and percents become ratios. Added latency is the loaded median less
// the idle one, 31 - 1 = 30 ms or 0.03. The share of the ceiling is 80 / 800 = 0.1 for upload and
// 940 / 800 = 1.175 for download, so it is not cut off at 1.
TEST_F(MetricsEndpoint, ServesEveryFigureInBaseUnitsWithEscapedPeerNames) {
    const auto answer = exchange(port, "GET", "/metrics", host);
    ASSERT_EQ(answer.status, 200u) << answer.head;
    EXPECT_NE(answer.head.find("Content-Type: text/plain; version=0.0.4; charset=utf-8"), std::string::npos) << answer.head;
    // Each line is searched with a newline on both sides, so a longer value or a different label
    // set does not pass as a match. The second peer has not run yet and still shows a count of 0.
    for (const std::string& line : {
             "tavrolin_peer_upload_bytes_per_second{" + AWKWARD_LABEL + "} 10000000",
             "tavrolin_peer_download_bytes_per_second{" + AWKWARD_LABEL + "} 117500000",
             "tavrolin_peer_latency_seconds{" + AWKWARD_LABEL + "} 0.0015",
             "tavrolin_peer_jitter_seconds{" + AWKWARD_LABEL + "} 0.00025",
             "tavrolin_peer_loss_ratio{" + AWKWARD_LABEL + "} 0.05",
             "tavrolin_peer_latency_median_seconds{" + AWKWARD_LABEL + "} 0.001",
             "tavrolin_peer_loaded_latency_p50_seconds{direction=\"upload\"," + AWKWARD_LABEL + "} 0.031",
             "tavrolin_peer_loaded_latency_p90_seconds{direction=\"upload\"," + AWKWARD_LABEL + "} 0.04",
             "tavrolin_peer_loaded_latency_p99_seconds{direction=\"upload\"," + AWKWARD_LABEL + "} 0.052",
             "tavrolin_peer_loaded_loss_ratio{direction=\"upload\"," + AWKWARD_LABEL + "} 0.025",
             "tavrolin_peer_added_latency_seconds{direction=\"upload\"," + AWKWARD_LABEL + "} 0.03",
             "tavrolin_peer_link_speed_bytes_per_second{end=\"local\"," + AWKWARD_LABEL + "} 108312500",
             "tavrolin_peer_link_speed_bytes_per_second{end=\"peer\"," + AWKWARD_LABEL + "} 125000000",
             "tavrolin_peer_link_ceiling_ratio{direction=\"upload\"," + AWKWARD_LABEL + "} 0.1",
             "tavrolin_peer_link_ceiling_ratio{direction=\"download\"," + AWKWARD_LABEL + "} 1.175",
             "tavrolin_peer_retransmission_ratio{direction=\"upload\"," + AWKWARD_LABEL + "} 0.005",
             "tavrolin_peer_last_success_timestamp_seconds{" + AWKWARD_LABEL + "} 1700000000.5",
             "tavrolin_peer_runs_total{" + AWKWARD_LABEL + "} 2",
             "tavrolin_peer_failures_total{" + AWKWARD_LABEL + "} 1",
             std::string("tavrolin_peer_runs_total{peer=\"10.0.0.2\"} 0"),
             std::string("tavrolin_server_exchanges_total{direction=\"upload\"} 3"),
             std::string("tavrolin_server_exchanges_total{direction=\"download\"} 0"),
             std::string("tavrolin_server_bytes_total{direction=\"download\"} 4096"),
         })
        EXPECT_NE(answer.body.find("\n" + line + "\n"), std::string::npos) << line << "\n" << answer.body;
    // The measured result leaves these download values unset, and an unset value has to be absent;
    // a 0 would read as a real measurement.
    for (const std::string name : {"tavrolin_peer_loaded_latency_p50_seconds", "tavrolin_peer_retransmission_ratio"})
        EXPECT_EQ(answer.body.find(name + "{direction=\"download\",peer"), std::string::npos)
            << "a figure never measured shows: " << name;

    TempDir dir;
    const auto file = dir.path() / "metrics.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // promtool reads it.
    std::ofstream(file) << answer.body;
    const auto output = dir.path() / "promtool.txt";
    // Both output streams go to the file, so that a failure can show what promtool said.
    const int status = std::system(("promtool check metrics < '" + file.string() + "' > '" + output.string() + "' 2>&1").c_str());
    std::ifstream said(output);
    // The extra parentheses keep this from being read as a function declaration.
    const std::string complaint((std::istreambuf_iterator<char>(said)), {});
    // The shell exits with 127 when it cannot find a command. Checking this first keeps a missing
    // tool from looking like a complaint about the text.
    ASSERT_NE(WEXITSTATUS(status), 127) << "promtool is missing: scripts/install-deps installs it";
    EXPECT_EQ(status, 0) << complaint;
}

TEST(MonitorMetrics, AFigureTheLastGoodRunDidNotMeasureIsDroppedNotKeptStale) {
    core::ServerActivity activity;
    app::MonitorMetrics metrics{{"10.0.0.2"}, activity};
    app::TestResult loaded;
    loaded.latency_median_ms = 1.0;
    loaded.download_loaded_p50_ms = 250.0;
    metrics.record_success("10.0.0.2", loaded, 1700000000);
    // 250 ms under load must show as 0.25 s.
    const std::string line = "tavrolin_peer_loaded_latency_p50_seconds{direction=\"download\",peer=\"10.0.0.2\"} 0.25";
    EXPECT_NE(metrics.render().find(line), std::string::npos) << metrics.render();

    // An empty result is still a success: the run count rises to 2 while the figure from the first
    // run goes away.
    metrics.record_success("10.0.0.2", app::TestResult{}, 1700000600);
    // The search ends at the opening brace, so it covers samples of both directions.
    EXPECT_EQ(metrics.render().find("tavrolin_peer_loaded_latency_p50_seconds{"), std::string::npos) << metrics.render();
    EXPECT_NE(metrics.render().find("tavrolin_peer_runs_total{peer=\"10.0.0.2\"} 2"), std::string::npos);
}

TEST(MonitorMetrics, AFleetsRunsCarryTheirSourceAndTargetAndCountEachOutcome) {
    core::ServerActivity activity;
    // No peers are listed up front; the series below come from the link and its records alone.
    app::MonitorMetrics metrics{{}, activity};
    const app::MeshLink link{"nas", "desk"};
    metrics.expect_mesh_link(link);
    app::TestResult result;
    result.download_mbps = 800;
    // Passing the link adds source and target to the peer's labels. 800 Mbit/s is 100,000,000
    // bytes per second.
    metrics.record_success("desk", result, 1700000000, &link);
    // The busy attempt comes 10 s before the good run, so the last run's time must be that of the
    // later one. It counts as a mesh outcome but not as a run of the peer, whose total stays 1.
    metrics.record_mesh_outcome(link, "busy", 1699999990);
    metrics.record_mesh_outcome(link, "ok", 1700000000);
    const auto text = metrics.render();
    // The outcomes missed and failed were not recorded and must still be there with 0.
    for (const std::string line : {
             "tavrolin_peer_download_bytes_per_second{peer=\"desk\",source=\"nas\",target=\"desk\"} 100000000",
             "tavrolin_peer_runs_total{peer=\"desk\",source=\"nas\",target=\"desk\"} 1",
             "tavrolin_mesh_last_run_timestamp_seconds{source=\"nas\",target=\"desk\"} 1700000000",
             "tavrolin_mesh_runs_total{outcome=\"ok\",source=\"nas\",target=\"desk\"} 1",
             "tavrolin_mesh_runs_total{outcome=\"busy\",source=\"nas\",target=\"desk\"} 1",
             "tavrolin_mesh_runs_total{outcome=\"missed\",source=\"nas\",target=\"desk\"} 0",
             "tavrolin_mesh_runs_total{outcome=\"failed\",source=\"nas\",target=\"desk\"} 0",
         })
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
}

TEST_F(MetricsEndpoint, AnswersGetOnlyAndOnlyToItsOwnAddressOnLoopback) {
    struct Case {
        std::string method;
        std::string target;
        std::string host;
        unsigned status;
    };
    // The last row shows the order of the checks: a POST with a foreign Host gets 403 and not 405,
    // so the Host is judged before the method. A query string does not change the path, and the
    // address passes without a port but not with a wrong one. Even localhost is refused, as only
    // the bound address itself counts.
    const std::vector<Case> cases{
        {"GET", "/metrics", host, 200},
        {"GET", "/metrics?x=1", "127.0.0.1", 200},
        {"POST", "/metrics", host, 405},
        {"HEAD", "/metrics", host, 405},
        {"DELETE", "/metrics", host, 405},
        {"GET", "/", host, 404},
        {"GET", "/metrics/x", host, 404},
        {"GET", "/mesh/targets", host, 404},  // no fleet's plan: nothing to discover
        {"GET", "/metrics", "rebound.example:" + std::to_string(port), 403},
        {"GET", "/metrics", "localhost:" + std::to_string(port), 403},
        {"GET", "/metrics", "127.0.0.2:" + std::to_string(port), 403},
        {"GET", "/metrics", "127.0.0.1:1", 403},
        {"POST", "/metrics", "rebound.example", 403},
    };
    for (const auto& [method, target, with_host, status] : cases) {
        const auto answer = exchange(port, method, target, with_host);
        EXPECT_EQ(answer.status, status) << method << " " << target << " Host: " << with_host;
        // HTTP requires a 405 answer to name the methods that are allowed.
        if (status == 405) {
            EXPECT_NE(answer.head.find("Allow: GET"), std::string::npos) << answer.head;
        }
        // A refusal must not carry any metric in its body.
        if (status != 200) {
            EXPECT_EQ(answer.body.find("tavrolin_"), std::string::npos) << answer.body;
        }
    }
}

TEST(MetricsHostRule, OnlyALoopbackBindingChecksTheHost) {
    // The rule takes the endpoint as a plain value, so nothing is bound and the addresses need not
    // exist on this machine.
    const tcp::endpoint v4_loopback(asio::ip::make_address("127.0.0.1"), 9715);
    const tcp::endpoint v6_loopback(asio::ip::make_address("::1"), 9715);
    const tcp::endpoint lan(asio::ip::make_address("192.0.2.10"), 9715);
    // The wildcard address is not a loopback address, so a binding to it accepts whatever Host is
    // sent.
    const tcp::endpoint any(asio::ip::address_v4::any(), 9715);
    struct Case {
        tcp::endpoint bound;
        std::string host;
        bool allowed;
    };
    // An IPv6 Host needs its brackets, so the bare ::1 is refused. An empty Host fails on loopback
    // but passes on the LAN address, where the Host is not checked at all.
    for (const auto& [bound, host, allowed] : {
             Case{v4_loopback, "127.0.0.1:9715", true}, Case{v4_loopback, "127.0.0.1", true},
             Case{v4_loopback, "localhost:9715", false}, Case{v4_loopback, "", false},
             Case{v6_loopback, "[::1]:9715", true}, Case{v6_loopback, "::1", false},
             Case{lan, "monitor.example:80", true}, Case{lan, "", true}, Case{any, "anything", true},
         })
        EXPECT_EQ(app::shell::metrics_host_allowed(host, bound), allowed) << bound << " Host: " << host;
}

}  // namespace
}  // namespace tavrolin::testing
