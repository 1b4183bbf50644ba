// Latency under load: the pipelined probe beside a phase, against the real server and against
// peers that hold answers back, answer wrongly, fall silent or close. The phase here is a plain
// wait, so that only the probe is on trial.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/client/loaded_probe.hpp"
#include "core/awaitable_token.hpp"
#include "tests/client/client_fixture.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/recording_sink.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using LoadedProbeTest = ClientTest;

const app::PhaseResult PHASE_FIGURES{123.5, 4096, 2500};

// A phase that moves nothing and ends after `length` with fixed figures.
boost::asio::awaitable<Result<app::PhaseResult>> idle_phase(std::chrono::milliseconds length) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, length);
    co_await timer.async_wait(tuple_awaitable);
    co_return PHASE_FIGURES;
}

app::LoadedProbeRun probe_run(std::uint16_t port, std::chrono::milliseconds ping_limit = 2000ms) {
    app::LoadedProbeRun run{"download", LOOPBACK, port, 3, 7000, {}};
    run.limits.ping = ping_limit;
    run.limits.handshake = 500ms;
    return run;
}

// Answers READY, then reads PINGs; once `held` of them have come, answers all of them at once and
// every later one as it comes. `after_release` runs on the socket instead, when given.
FakePeer::Script holding_answers(std::size_t held, std::function<void(PeerSocket&)> after_release = {}) {
    return [held, after_release](PeerSocket& socket, std::size_t) {
        socket.read_line();
        socket.send("READY\n");
        for (std::size_t read = 0; read < held; ++read)
            if (socket.read_line().empty()) return;
        std::string pongs;
        for (std::size_t i = 0; i < held; ++i) pongs += "PONG\n";
        if (!pongs.empty()) socket.send(pongs);
        if (after_release) return after_release(socket);
        while (!socket.read_line().empty()) socket.send("PONG\n");
    };
}

TEST_F(LoadedProbeTest, CountsAnsweredPingsAfterTheFirstSecondAgainstTheRealServer) {
    LoopbackServer server;
    RecordingSink events;
    auto under_load = run(app::run_with_loaded_probe(handle(events), probe_run(server.port()), idle_phase(2500ms)));

    ASSERT_TRUE(under_load.phase);
    EXPECT_EQ(under_load.phase->mbps, PHASE_FIGURES.mbps) << "the phase's own figures pass through";
    ASSERT_TRUE(under_load.loaded);
    const auto& loaded = *under_load.loaded;
    EXPECT_GT(loaded.samples, 0u);
    EXPECT_LE(loaded.samples, 16u) << "ten a second, from 1.0 s to the end at 2.5 s";
    EXPECT_EQ(loaded.loss_pct, 0.0);
    ASSERT_TRUE(loaded.p50_ms && loaded.p90_ms && loaded.p99_ms);
    EXPECT_LE(*loaded.p50_ms, *loaded.p90_ms);
    EXPECT_LE(*loaded.p90_ms, *loaded.p99_ms);

    const auto samples = events.events_named(app::EVENT_TEST_LOADED_LATENCY);
    ASSERT_EQ(samples.size(), loaded.samples);
    for (const auto& sample : samples) {
        EXPECT_EQ(sample.payload["phase"], "download");
        EXPECT_GE(sample.payload["elapsed_ms"].get<std::uint64_t>(), 7000u + 1000u) << "on the test's time axis";
        EXPECT_LE(sample.payload["rtt_ms"].get<double>(), *loaded.p99_ms);
    }
}

TEST_F(LoadedProbeTest, PingsArePipelinedAndAnswersMatchedByOrder) {
    // Nothing is answered before fifteen pings have come: a probe that waited for each PONG
    // would never send a second ping. The counted pings 10 to 14 then wait 0 to 400 ms.
    FakePeer peer(holding_answers(15));
    RecordingSink events;
    auto under_load = run(app::run_with_loaded_probe(handle(events), probe_run(peer.port()), idle_phase(2500ms)));

    ASSERT_TRUE(under_load.loaded);
    EXPECT_EQ(under_load.loaded->loss_pct, 0.0);
    ASSERT_TRUE(under_load.loaded->p99_ms);
    EXPECT_GE(*under_load.loaded->p99_ms, 300.0) << "ping 10 waited for ping 14";
    EXPECT_LT(*under_load.loaded->p50_ms, *under_load.loaded->p99_ms);
}

TEST_F(LoadedProbeTest, AnAnswerLaterThanTheLimitCountsItsPingLostAndLaterAnswersStillMatch) {
    // Answers held until ping 20 (sent at 2.0 s): pings 10 to 14 are answered more than 500 ms
    // late and lost; the answers after them keep their order and come back short.
    FakePeer peer(holding_answers(21));
    RecordingSink events;
    auto under_load =
        run(app::run_with_loaded_probe(handle(events), probe_run(peer.port(), 500ms), idle_phase(3000ms)));

    ASSERT_TRUE(under_load.loaded);
    const auto& loaded = *under_load.loaded;
    ASSERT_TRUE(loaded.loss_pct);
    EXPECT_GE(*loaded.loss_pct, 5.0 / 20.0 * 100.0 * 0.9);
    ASSERT_GT(loaded.samples, 0u);
    EXPECT_LE(*loaded.p99_ms, 500.0) << "a late answer is discarded, never a sample";
    EXPECT_LT(*loaded.p50_ms, 250.0) << "answers after the late ones are matched to their own pings";
}

TEST_F(LoadedProbeTest, PingsStillInFlightWhenThePhaseEndsAreNeitherSamplesNorLost) {
    // Each answer takes 150 ms and the peer answers one after the other, so it falls further
    // behind with every ping: when the phase ends, several pings wait for their answers.
    FakePeer peer([](PeerSocket& socket, std::size_t) {
        socket.read_line();
        socket.send("READY\n");
        while (!socket.read_line().empty()) {
            std::this_thread::sleep_for(150ms);
            socket.send("PONG\n");
        }
    });
    RecordingSink events;
    auto under_load = run(app::run_with_loaded_probe(handle(events), probe_run(peer.port()), idle_phase(2500ms)));

    ASSERT_TRUE(under_load.loaded);
    EXPECT_GT(under_load.loaded->samples, 0u);
    EXPECT_LT(under_load.loaded->samples, 15u) << "the pings sent last were still waiting";
    EXPECT_EQ(under_load.loaded->loss_pct, 0.0);
}

struct MisbehavingPeer {
    const char* name;
    FakePeer::Script script;
    bool measured;           // the exchange was opened
    bool some_answered;
    bool some_lost;
};

TEST_F(LoadedProbeTest, APeerThatMisbehavesNeverFailsThePhase) {
    const std::vector<MisbehavingPeer> peers = {
        {"answers BUSY instead of READY", answer_then_close("BUSY\n"), false, false, false},
        {"closes at once", [](PeerSocket&, std::size_t) {}, false, false, false},
        {"never answers the command", [](PeerSocket& s, std::size_t) { s.wait_for_close(); }, false, false, false},
        {"falls silent after READY", answer_then_silence("READY\n"), true, false, true},
        {"answers pong in lower case", holding_answers(0,
                                                       [](PeerSocket& s) {
                                                           while (!s.read_line().empty()) s.send("pong\n");
                                                       }),
         true, false, true},
        {"closes in the middle of the phase", holding_answers(0,
                                                              [](PeerSocket& s) {
                                                                  for (int i = 0; i < 15; ++i) {
                                                                      if (s.read_line().empty()) return;
                                                                      s.send("PONG\n");
                                                                  }
                                                              }),
         true, true, true},
    };
    for (const auto& peer_case : peers) {
        FakePeer peer(peer_case.script);
        RecordingSink events;
        auto under_load =
            run(app::run_with_loaded_probe(handle(events), probe_run(peer.port(), 500ms), idle_phase(2500ms)));
        ASSERT_TRUE(under_load.phase) << peer_case.name;
        EXPECT_EQ(under_load.phase->bytes, PHASE_FIGURES.bytes) << peer_case.name;
        ASSERT_EQ(under_load.loaded.has_value(), peer_case.measured) << peer_case.name;
        if (!peer_case.measured) continue;
        EXPECT_EQ(under_load.loaded->samples > 0, peer_case.some_answered) << peer_case.name;
        EXPECT_EQ(under_load.loaded->p50_ms.has_value(), peer_case.some_answered) << peer_case.name;
        ASSERT_TRUE(under_load.loaded->loss_pct) << peer_case.name;
        EXPECT_EQ(*under_load.loaded->loss_pct > 0, peer_case.some_lost) << peer_case.name;
    }
}

TEST(LoadedFigures, PercentilesAreNearestRankAndLossCountsLatePings) {
    const auto figures = app::summarize_loaded({5, 1, 4, 2, 3, 10, 9, 8, 7, 6}, 10);
    EXPECT_EQ(figures.samples, 10u);
    EXPECT_EQ(figures.p50_ms, 5.0);
    EXPECT_EQ(figures.p90_ms, 9.0);
    EXPECT_EQ(figures.p99_ms, 10.0);
    EXPECT_EQ(figures.loss_pct, 50.0);
    EXPECT_EQ(app::summarize_loaded({}, 0), app::LoadedFigures{}) << "nothing counted: no loss, no percentiles";
    EXPECT_EQ(app::median_ms({3, 1, 2, 10}), 2.5);
    EXPECT_EQ(app::median_ms({3, 1, 2}), 2.0);
}

}  // namespace
}  // namespace tavrolin::testing
