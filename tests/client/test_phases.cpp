// Throughput phases: stream count, joining, rates on their two time bases, and when progress
// samples appear.

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "app/client/reporter.hpp"
#include "app/client/speed_test.hpp"
#include "app/client/streams.hpp"
#include "tests/client/client_fixture.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/recording_sink.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using Phases = ClientTest;

// Runs whole throughput phases on the fixture's runtime and compares their totals, rates, errors
// and progress events with what the other end did. Phase mechanics are isolated by handing
// run_speed_test a replacement stream coroutine, or by giving join_streams tasks with scripted
// endings; the remaining phase tests go over loopback sockets to a scripted peer or the real
// server. The stream here ignores its arguments and yields one byte, so a phase's byte total
// equals the number of streams it started. Event sinks and peers are declared before the run that
// uses them and stay alive until it returns.
boost::asio::awaitable<Result<std::uint64_t>> one_byte_stream(std::string, std::uint16_t, std::uint64_t,
                                                              std::shared_ptr<app::PhaseShared>, app::ClientLimits) {
    co_return 1u;
}

TEST_F(Phases, RunOneToSixteenStreams) {
    // Each pair is the requested count and the count expected to start: 0 is raised to 1, 40 is
    // cut to 16, and 3 and 16 pass unchanged.
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> cases = {{0, 1}, {3, 3}, {16, 16}, {40, 16}};
    for (auto [requested, started] : cases) {
        app::NullEventSink events;
        // Port 0 and a duration of 0 do no harm because the replacement stream never connects or
        // waits.
        const auto totals = run(app::run_speed_test(
            handle(events), app::SpeedTestRun{"upload", LOOPBACK, 0, 0, requested, 0, &one_byte_stream, {}}));
        ASSERT_TRUE(totals.has_value()) << totals.error();
        EXPECT_EQ(totals->bytes, started) << requested;
    }
}

// A scripted ending for one stream. ending_with looks at `throws` first, then at `error`, so
// `bytes` counts only when neither applies.
struct StreamEnd {
    std::uint64_t bytes = 0;
    std::string error;   // the stream returned this error
    bool throws = false; // the stream died of an exception with `error` as its text
};

StreamEnd sent(std::uint64_t bytes) { return {bytes, {}, false}; }
StreamEnd failed(std::string error) { return {0, std::move(error), false}; }
StreamEnd died(std::string fault) { return {0, std::move(fault), true}; }

// Takes its argument by value so the coroutine frame owns it; the body runs only once the task is
// awaited, after the caller's temporaries are gone.
boost::asio::awaitable<Result<std::uint64_t>> ending_with(StreamEnd end) {
    // Thrown from inside the coroutine body, so the exception surfaces through the spawned task
    // when it is joined, not at the call that created it.
    if (end.throws) throw std::runtime_error(end.error);
    // Empty text means success, so a failure with an empty message cannot be expressed here.
    if (!end.error.empty()) co_return fail(end.error);
    co_return end.bytes;
}

struct JoinCase {
    std::vector<StreamEnd> streams;
    std::uint64_t total;
    std::uint32_t succeeded;
    std::optional<std::string> last_error;
};

TEST_F(Phases, JoinInStartOrderKeepingTheLastError) {
    // In the first case 100 + 300 gives 400 from two successes, and "fourth" replaces "second".
    // The third case shows that an error is kept even when a later stream succeeds, and that an
    // exception is turned into text with a prefix instead of escaping the join. Only a run without
    // failures leaves the error empty.
    const std::vector<JoinCase> cases = {
        {{sent(100), failed("second"), sent(300), failed("fourth")}, 400, 2, "fourth"},
        {{failed("first"), failed("second"), failed("third"), failed("fourth")}, 0, 0, "fourth"},
        {{died("boom"), sent(5)}, 5, 1, "stream task failed: boom"},
        {{sent(7), failed("refused"), died("boom")}, 7, 1, "stream task failed: boom"},
        {{sent(7), sent(8)}, 15, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<app::StreamTask> streams;
        // Tasks are pushed in the order they are spawned, and that order decides which error
        // counts as the last.
        for (const auto& end : c.streams) streams.push_back(app::spawn_deferred(runtime_.executor(), ending_with(end)));
        const auto joined = run(app::join_streams(std::move(streams)));
        EXPECT_EQ(joined.total_bytes, c.total);
        EXPECT_EQ(joined.succeeded, c.succeeded);
        EXPECT_EQ(joined.last_error, c.last_error);
    }
}

TEST_F(Phases, SucceedWithTheBytesOfTheStreamsThatGotThrough) {
    // Every second connection is closed before READY; the others are served like an upload.
    std::mutex mutex;
    // Declared before the peer, like the mutex, so both outlive the script that holds references
    // to them.
    std::uint64_t counted = 0;
    FakePeer peer([&](PeerSocket& socket, std::size_t index) {
        socket.read_line();
        // Four streams give indices 0 to 3, so connections 1 and 3 are dropped and two streams get
        // through.
        if (index % 2 == 1) return;
        socket.send("READY\n");
        const auto bytes = socket.drain();
        {
            // Counted before the reply: the phase may end as soon as the last RESULT arrives.
            std::lock_guard lock(mutex);
            counted += bytes;
        }
        socket.send("RESULT " + std::to_string(bytes) + " 1000\n");
    });
    RecordingSink events;
    const auto phase = run(app::run_upload_test(handle(events), LOOPBACK, peer.port(), 1, 4));
    ASSERT_TRUE(phase.has_value()) << phase.error();
    std::lock_guard lock(mutex);
    // Without this, a phase that moved nothing would satisfy the equality below with 0 on both
    // sides.
    EXPECT_GT(counted, 0u);
    EXPECT_EQ(phase->bytes, counted);
}

TEST_F(Phases, FailWithTheLastStreamsErrorWhenNoStreamGetsThrough) {
    // Nothing listens on this port, so every stream of both phases is refused and there is no
    // success to hide the error.
    const auto port = unused_port();
    RecordingSink events;
    const auto upload = run(app::run_upload_test(handle(events), LOOPBACK, port, 1, 4));
    const auto download = run(app::run_download_test(handle(events), LOOPBACK, port, 1, 4, 0));
    ASSERT_FALSE(upload.has_value());
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(upload.error(), "Upload connect failed: Connection refused");
    EXPECT_EQ(download.error(), "Download connect failed: Connection refused");
}

TEST_F(Phases, UploadRateUsesTheMeasuredTimeAndAOneSecondPhaseEmitsNoSample) {
    LoopbackServer server;
    RecordingSink events;
    const auto phase = run(app::run_upload_test(handle(events), LOOPBACK, server.port(), 1, 2));
    ASSERT_TRUE(phase.has_value()) << phase.error();
    EXPECT_GT(phase->bytes, 0u);
    // The measured time covers at least the requested second.
    EXPECT_GE(phase->elapsed_ms, 1000u);
    // An elapsed time of 1050 ms, for example, must divide by 1.05 s, not by the nominal 1 s.
    EXPECT_DOUBLE_EQ(phase->mbps, app::mbps(phase->bytes, static_cast<double>(phase->elapsed_ms) / 1000.0));
    EXPECT_TRUE(events.events_named(app::EVENT_TEST_PROGRESS).empty());
}

TEST_F(Phases, DownloadSamplesStartAfterTheFirstSecondAndContinueTheTimeAxis) {
    LoopbackServer server;
    RecordingSink events;
    const auto phase = run(app::run_download_test(handle(events), LOOPBACK, server.port(), 2, 2, 5000));
    ASSERT_TRUE(phase.has_value()) << phase.error();
    // The divisor is the nominal 2 seconds, however long the phase really took.
    EXPECT_DOUBLE_EQ(phase->mbps, app::mbps(phase->bytes, 2.0));

    const auto samples = events.events_named(app::EVENT_TEST_PROGRESS);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(samples.empty());
    for (const auto& sample : samples) {
        EXPECT_EQ(sample.payload["phase"], "download");
        // The last argument of the run, 5000, is added to each sample's time: one taken 1.2 s into
        // this phase reads 6200. Samples from a 2 second phase therefore fall from 6000 up to, but
        // not including, 7000.
        EXPECT_GE(sample.payload["elapsed_ms"].get<std::uint64_t>(), 5000u + 1000u);
        EXPECT_LT(sample.payload["elapsed_ms"].get<std::uint64_t>(), 5000u + 2000u);
        EXPECT_GT(sample.payload["current_mbps"].get<double>(), 0.0);
    }
}

TEST_F(Phases, DownloadRateUsesTheNominalDurationWhenThePeerStopsEarly) {
    constexpr std::size_t payload = 1'000'000;
    FakePeer peer([](PeerSocket& socket, std::size_t) {
        socket.read_line();
        // The payload follows READY in the same send, so part of it may arrive in the read that
        // completes the line and must still be counted.
        socket.send(std::string("READY\n").append(payload, 'U'));
    });
    RecordingSink events;
    // A nominal duration far beyond anything a loaded machine needs to read 3 MB, so ending before
    // half of it can only mean the phase followed the peer's close.
    constexpr std::uint64_t nominal_secs = 30;
    const auto [phase, took] =
        timed(app::run_download_test(handle(events), LOOPBACK, peer.port(), nominal_secs, 3, 0));
    ASSERT_TRUE(phase.has_value()) << phase.error();
    EXPECT_EQ(phase->bytes, 3 * payload);
    // 3,000,000 bytes are 24,000,000 bits; over the nominal 30 s that is 0.8 Mbps, although the
    // transfer itself ends far sooner.
    EXPECT_DOUBLE_EQ(phase->mbps, 3.0 * payload * 8 / static_cast<double>(nominal_secs) / 1e6);
    EXPECT_LT(took, std::chrono::seconds(nominal_secs / 2));
}

TEST(SmoothRate, TakesTheFirstRateAfterSilenceAsItIs) {
    // Each row is the smoothed value, the new rate and the expected result. The old value weighs
    // 0.7 and the new one 0.3: 100 and 200 give 70 + 60 = 130. From 0 the new rate is taken whole,
    // since weighting would turn 80 into 24.
    const std::vector<std::tuple<double, double, double>> cases = {
        {0.0, 80.0, 80.0}, {100.0, 0.0, 70.0}, {100.0, 200.0, 130.0}, {0.0, 0.0, 0.0}};
    for (auto [smoothed, rate, next] : cases) EXPECT_DOUBLE_EQ(app::smooth_rate(smoothed, rate), next);
}

}  // namespace
}  // namespace tavrolin::testing
