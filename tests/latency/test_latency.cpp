// The latency phase against the real server and against peers that answer wrongly, late, or not
// at all.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "app/client/latency.hpp"
#include "core/log.hpp"
#include "tests/client/client_fixture.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/recording_sink.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using LatencyTest = ClientTest;

app::ClientLimits short_pings() {
    app::ClientLimits limits;
    limits.ping = 50ms;
    limits.handshake = 300ms;
    return limits;
}

// Answers READY, then runs `on_ping` for every line the client sends.
FakePeer::Script pinged(std::function<void(PeerSocket&, std::size_t ping)> on_ping) {
    return [on_ping](PeerSocket& socket, std::size_t) {
        socket.read_line();
        socket.send("READY\n");
        for (std::size_t ping = 0;; ++ping) {
            if (socket.read_line().empty()) return;
            on_ping(socket, ping);
        }
    };
}

// Collects what the latency module logs while it lives.
class LatencyLog {
public:
    LatencyLog() : logger_(module_logger("latency")) {
        logger_->sinks().push_back(sink_);
    }
    ~LatencyLog() { logger_->sinks().pop_back(); }
    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    std::shared_ptr<spdlog::logger> logger_;
};

TEST_F(LatencyTest, MeasuresTwentyAnsweredPingsAgainstTheRealServer) {
    LoopbackServer server;
    RecordingSink events;
    LatencyLog log;
    const auto stats = run(app::run_latency_test(handle(events), LOOPBACK, server.port()));
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_EQ(stats->loss_pct, 0.0);
    EXPECT_GT(stats->min_ms, 0.0);
    EXPECT_LE(stats->min_ms, stats->avg_ms);
    EXPECT_LE(stats->avg_ms, stats->max_ms);
    EXPECT_GE(stats->jitter_ms, 0.0);

    const auto samples = events.events_named(app::EVENT_TEST_PROGRESS);
    ASSERT_EQ(samples.size(), app::PING_COUNT);
    std::uint64_t previous_elapsed = 0;
    for (const auto& sample : samples) {
        EXPECT_EQ(sample.payload["phase"], "latency");
        const auto elapsed = sample.payload["elapsed_ms"].get<std::uint64_t>();
        EXPECT_GE(elapsed, previous_elapsed);
        previous_elapsed = elapsed;
        const double round_trip = sample.payload["current_mbps"];
        EXPECT_GE(round_trip, stats->min_ms);
        EXPECT_LE(round_trip, stats->max_ms);
    }
    EXPECT_NE(log.text().find("(20/20 pings)"), std::string::npos) << log.text();
}

struct FailureCase {
    const char* name;
    FakePeer::Script peer;
    std::string error_prefix;  // an alternative outcome, when the race allows two
    std::string other_error_prefix;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
};

TEST_F(LatencyTest, FailsWithTheTextOfTheStepAndNeverHangs) {
    const std::vector<FailureCase> cases = {
        {"closes at once", [](PeerSocket&, std::size_t) {}, "Expected READY, got: ", "", 0ms, 500ms},
        {"answers something else", answer_then_silence(" NOPE \r\n"), "Expected READY, got: NOPE", "", 0ms, 500ms},
        {"never answers the command", [](PeerSocket& s, std::size_t) { s.wait_for_close(); },
         "Latency read READY failed: Connection timed out", "", 250ms, 1500ms},
        {"pong in lower case", pinged([](PeerSocket& s, std::size_t) { s.send("pong\n"); }), "All pings timed out", "",
         0ms, 500ms},
        {"pong with a blank and another word", pinged([](PeerSocket& s, std::size_t) { s.send(" PONG x\n"); }),
         "All pings timed out", "", 0ms, 500ms},
        {"closes after READY", answer_then_close("READY\n"), "All pings timed out", "Ping write failed: ", 0ms,
         500ms},
        {"stops answering after READY", answer_then_silence("READY\n"), "All pings timed out", "",
         20 * 50ms, 20 * 50ms + 1500ms},
    };
    for (const auto& c : cases) {
        FakePeer peer(c.peer);
        RecordingSink events;
        const auto [stats, took] = timed(app::run_latency_test(handle(events), LOOPBACK, peer.port(), short_pings()));
        ASSERT_FALSE(stats.has_value()) << c.name;
        const bool expected = stats.error().starts_with(c.error_prefix) ||
                              (!c.other_error_prefix.empty() && stats.error().starts_with(c.other_error_prefix));
        EXPECT_TRUE(expected) << c.name << ": " << stats.error();
        EXPECT_GE(took, c.at_least) << c.name;
        EXPECT_LE(took, c.at_most) << c.name;
        EXPECT_TRUE(events.events_named(app::EVENT_TEST_PROGRESS).empty()) << c.name;
    }
}

TEST_F(LatencyTest, FailsToConnectWhereNobodyListens) {
    RecordingSink events;
    const auto stats = run(app::run_latency_test(handle(events), LOOPBACK, unused_port()));
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error(), "Latency connect failed: Connection refused");
}

TEST_F(LatencyTest, CountsLostPingsAndTakesALateAnswerForTheNextPing) {
    // The first pong comes after the ping's limit: that ping is lost, and the late pong answers
    // the second ping. From then on every pong is read as the answer to the ping after its own,
    // and the last pong is never read: 19 of 20 answered.
    // The late pong lands halfway through the second ping's limit: a busy machine has half a
    // second either way before the count could come out otherwise.
    app::ClientLimits limits;
    limits.ping = 1000ms;
    FakePeer peer(pinged([&limits](PeerSocket& s, std::size_t ping) {
        if (ping == 0) std::this_thread::sleep_for(limits.ping * 3 / 2);
        s.send("PONG\n");
    }));
    RecordingSink events;
    const auto stats = run(app::run_latency_test(handle(events), LOOPBACK, peer.port(), limits));
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_DOUBLE_EQ(stats->loss_pct, 5.0);
    EXPECT_EQ(events.events_named(app::EVENT_TEST_PROGRESS).size(), 19u);
}

}  // namespace
}  // namespace tavrolin::testing
