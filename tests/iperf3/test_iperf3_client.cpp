// Tavrolin as an iperf3 client against the real iperf3 server on loopback, and what a plain test
// says of a peer that does not speak Tavrolin's protocol.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/client/test_lock.hpp"
#include "app/client/test_run.hpp"
#include "app/history/storage.hpp"
#include "app/lib/runtime.hpp"
#include "faces/cli/run_to_completion.hpp"
#include "tests/shell/child_process.hpp"
#include "tests/support/fake_peer.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These tests drive the client both inside this process, where events are recorded and results
// read back from a database, and as the built program in a child process, where exit status and
// printed text count. A helper starts the real server and returns once it listens, so a test can
// connect straight away. The fixture holds the database, runtime and state, and its `run` joins
// them into one blocking call. The last test sets up its own network namespace so that ICMP echo
// is permitted.
constexpr const char* IPERF3 = "/usr/bin/iperf3";

// `iperf3 -s` on a free loopback port, ready once it says it listens.
class Iperf3Server {
public:
    // `--forceflush` makes iperf3 write each line at once, which matters because its output is
    // read while it runs. Each read has its own ten seconds, and the loop ends when one yields no
    // line. A constructor cannot use a fatal assertion, so a failed start is recorded and the test
    // goes on.
    Iperf3Server()
        : port_(unused_port()),
          process_({IPERF3, "-s", "-B", "127.0.0.1", "-p", std::to_string(port_), "--forceflush"}, {}) {
        for (auto line = process_.read_line(10s); line; line = process_.read_line(10s))
            if (line->find("Server listening on") != std::string::npos) return;
        ADD_FAILURE() << "iperf3 -s did not start: " << process_.stderr_text();
    }
    std::uint16_t port() const { return port_; }
    // Waits until the server has taken a client's test.
    bool accepted_a_client() {
        // Lines read here are consumed, so a second call would wait for a further client.
        for (auto line = process_.read_line(10s); line; line = process_.read_line(10s))
            if (line->find("Accepted connection") != std::string::npos) return true;
        return false;
    }

private:
    // Declared before `process_` because members are initialised in this order and the child's
    // arguments contain the port.
    std::uint16_t port_;
    ChildProcess process_;
};

// Each test gets a new fixture and so an empty database. `dir` comes before `db_path`, which is
// built from it.
class Iperf3ClientTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string db_path = (dir.path() / "tavrolin.db").string();
    app::Runtime runtime{2};
    app::AppState state;

    void SetUp() override {
        if (!fs::exists(IPERF3)) GTEST_SKIP() << "no iperf3 binary";
        ASSERT_TRUE(app::init_db(db_path));
        state.db_path.set(db_path);
    }

    // The handle is a local joining the fixture's state and runtime with the caller's sink. It can
    // live on this stack because the call returns only when the test run is over. A refused test
    // comes back as an error in the result.
    Result<app::TestResult> run(app::TestRequest request, RecordingSink& events) {
        app::AppHandle handle{state, events, runtime};
        return app::run_to_completion(runtime.executor(), app::run_test(handle, std::move(request)));
    }
};

// The order of the events is kept, so callers can compare the whole sequence of phases.
std::vector<std::string> phases(const RecordingSink& events) {
    std::vector<std::string> names;
    for (const auto& event : events.events_named(app::EVENT_TEST_PHASE)) names.push_back(event.payload);
    return names;
}

// Progress events name a series, which need not be a phase: the phase "both" reports as
// "both_upload" and "both_download".
bool progress_seen(const RecordingSink& events, const std::string& series) {
    for (const auto& event : events.events_named(app::EVENT_TEST_PROGRESS))
        if (event.payload["phase"] == series) return true;
    return false;
}

TEST_F(Iperf3ClientTest, WholeTestsAgainstARealServer) {
    // `phases` must match exactly and in order, while each entry of `series` needs just one
    // progress event.
    struct Case {
        const char* name;
        std::uint32_t streams;
        bool both;
        std::uint64_t udp_rate_bps;
        std::vector<std::string> phases;
        std::vector<std::string> series;
    };
    const std::vector<Case> cases{
        {"TCP up, then down as a reverse test", 1, false, 0, {"latency", "upload", "download"}, {"upload", "download"}},
        {"four streams each way", 4, false, 0, {"latency", "upload", "download"}, {"upload", "download"}},
        {"both directions as a bidir test", 2, true, 0, {"latency", "upload", "download", "both"},
         {"both_upload", "both_download"}},
        {"UDP at a rate", 1, false, 20'000'000, {"latency", "upload", "download", "udp"}, {"udp"}},
    };
    // One server takes the cases in turn, so each run must leave it free for the next.
    Iperf3Server server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink events;
        app::TestRequest request{"127.0.0.1", server.port(), "router", 2, c.streams};
        request.iperf3 = true;
        request.both = c.both;
        request.udp_rate_bps = c.udp_rate_bps;
        auto result = run(request, events);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(phases(events), c.phases);
        for (const auto& series : c.series) EXPECT_TRUE(progress_seen(events, series)) << series;
        EXPECT_EQ(result->peer_kind, "iperf3");
        EXPECT_EQ(result->remote_name, "router");
        EXPECT_EQ(result->parallel_streams, c.streams);
        EXPECT_GT(result->upload_mbps, 0);
        EXPECT_GT(result->download_mbps, 0);
        // The download's retransmissions are the server's own count.
        EXPECT_TRUE(result->download_retrans_pct.has_value());
        // Which source is used depends on whether the system allows ICMP echo, so both outcomes
        // are accepted. The TCP figures give a minimum but no median.
        if (result->latency_source == "tcp_info") {
            EXPECT_FALSE(result->latency_median_ms) << "no idle median to grade against";
            EXPECT_GT(result->latency_min_ms, 0);
        } else {
            EXPECT_EQ(result->latency_source, "icmp");
            EXPECT_TRUE(result->latency_median_ms);
        }
        if (c.both) {
            EXPECT_GT(result->both_upload_mbps.value_or(0), 0);
            EXPECT_GT(result->both_download_mbps.value_or(0), 0);
            EXPECT_FALSE(result->both_note) << *result->both_note;
        }
        if (c.udp_rate_bps > 0) {
            // 20'000'000 bits per second are reported as 20.0 megabits.
            EXPECT_EQ(result->udp_rate_mbps, 20.0);
            EXPECT_GT(result->udp_mbps.value_or(0), 0);
            EXPECT_TRUE(result->udp_loss_pct.has_value());
            EXPECT_TRUE(result->udp_jitter_ms.has_value());
            EXPECT_TRUE(result->udp_out_of_order.has_value());
        } else {
            EXPECT_FALSE(result->udp_mbps);
        }
        // Kept like any run, and read back the same.
        auto stored = app::get_all_results(db_path);
        ASSERT_TRUE(stored) << stored.error();
        // The cases share one database, so the list grows with each; the first entry is the run
        // just saved. The check for an empty list has to come before `front()`.
        ASSERT_FALSE(stored->empty());
        EXPECT_EQ(stored->front(), *result);
    }
}

TEST_F(Iperf3ClientTest, ABusyServerRefusesInItsOwnWords) {
    Iperf3Server server;
    // Sixty seconds is far longer than the rest of the test needs, so the server stays occupied
    // throughout.
    ChildProcess holder({IPERF3, "-c", "127.0.0.1", "-p", std::to_string(server.port()), "-t", "60"}, {});
    // Without this wait the client under test could reach the server before the holder does.
    ASSERT_TRUE(server.accepted_a_client()) << "the first client never got the server";
    app::TestRequest request{"127.0.0.1", server.port(), "router", 2, 1};
    request.iperf3 = true;
    RecordingSink events;
    auto result = run(request, events);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The iperf3 server at 127.0.0.1:" + std::to_string(server.port()) +
                                  " is busy running a test");
    // A refused test leaves nothing in the history.
    EXPECT_TRUE(app::get_all_results(db_path)->empty());
}

// A plain test against what is no Tavrolin peer ends within 3 seconds and says what it found;
// the program's start is given a second on top.
TEST(NotATavrolinPeer, TheTestSaysWhatItFound) {
    if (!fs::exists(IPERF3)) GTEST_SKIP() << "no iperf3 binary";
    Iperf3Server server;
    // This peer accepts the connection and sends nothing until the other side closes it.
    FakePeer silent([](PeerSocket& socket, std::size_t) { socket.wait_for_close(); });
    struct Case {
        const char* name;
        std::uint16_t port;
        std::string error;
    };
    const auto where = [](std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
    // The three cases differ in what answers: a recognisable iperf3 server, a listener that says
    // nothing, and no listener at all. The last is reported as a failed connection, since no peer
    // was there to be judged.
    const std::vector<Case> cases{
        {"an iperf3 server", server.port(),
         where(server.port()) + " is not a Tavrolin peer; it looks like an iperf3 server: try iperf3://" +
             where(server.port())},
        {"a silent listener", silent.port(), where(silent.port()) + " is not a Tavrolin peer"},
        {"nothing listening", unused_port(), "Latency connect failed: Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        // A data directory of its own keeps the run out of the user's history, and with logging
        // off no log lines mix with the text compared below.
        ChildProcess program({TAVROLIN_BINARY, "test", where(c.port), "-t", "1"},
                             {{"XDG_DATA_HOME", data.path().string()}, {"TAVROLIN_LOG", "off"}});
        EXPECT_EQ(program.wait(4s), 1) << program.stderr_text();
        // The progress lines before it are the terminal's usual ones.
        const auto shown = "\n" + program.stderr_text();
        // The newline put in front lets the message match as a whole line even when it is the
        // first thing printed.
        EXPECT_TRUE(shown.ends_with("\nTest failed: " + c.error + "\n")) << shown;
    }
}

// Where the system lets the user's groups send ICMP echo, the latency comes from it and is graded;
// the test makes such a system of its own, a network namespace with only its loopback.
TEST(Iperf3ClientEcho, LatencyByIcmpEchoWhereTheSystemAllowsIt) {
    // Creating a network namespace this way needs root.
    if (!fs::exists(IPERF3) || !fs::exists("/usr/bin/unshare") || geteuid() != 0)
        GTEST_SKIP() << "needs iperf3 and a namespace of its own";
    TempDir data;
    // Status 77 marks a namespace that could not be prepared and becomes a skip below. The loop
    // waits until the server listens, since an earlier connection would be refused. The server's
    // output is discarded so that stdout holds only the JSON, and the program's status is saved
    // before `kill` so that it becomes the script's own.
    const std::string script =
        "ip link set lo up && sysctl -qw net.ipv4.ping_group_range='0 2147483647' || exit 77\n"
        "/usr/bin/iperf3 -s -B 127.0.0.1 -p 5201 >/dev/null 2>&1 & server=$!\n"
        "until ss -ltn | grep -q 127.0.0.1:5201; do sleep 0.05; done\n"
        "'" TAVROLIN_BINARY "' test iperf3://127.0.0.1 -t 2 --json; status=$?\n"
        "kill $server; exit $status\n";
    ChildProcess program({"/usr/bin/unshare", "-n", "/bin/sh", "-c", script},
                         {{"XDG_DATA_HOME", data.path().string()}, {"TAVROLIN_LOG", "off"}});
    // This limit also covers the script's wait for the server.
    const auto status = program.wait(60s);
    if (status == 77) GTEST_SKIP() << "no namespace here: " << program.stderr_text();
    ASSERT_EQ(status, 0) << program.stderr_text();
    const auto result = nlohmann::json::parse(program.stdout_rest());
    EXPECT_EQ(result["peer_kind"], "iperf3");
    // No name was given, so the host stands in for it.
    EXPECT_EQ(result["remote_name"], "127.0.0.1");
    EXPECT_EQ(result["latency_source"], "icmp");
    EXPECT_TRUE(result["latency_median_ms"].is_number());
    EXPECT_TRUE(result["upload_loaded_p50_ms"].is_number());
    EXPECT_TRUE(result["upload_grade"].is_string()) << "echoes are graded like pings";
    EXPECT_TRUE(result["rpm_idle"].is_number());
}

}  // namespace
}  // namespace tavrolin::testing
