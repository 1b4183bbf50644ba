// TCP's view at the sending end of an upload phase: a reader that does not read leaves the streams
// limited by its window most of the time they are busy; the real server, reading as fast as data
// comes, does not.

#include <gtest/gtest.h>

#include "app/client/speed_test.hpp"
#include "app/client/streams.hpp"
#include "tests/client/client_fixture.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using SenderTcp = ClientTest;

std::optional<double> window_limited_pct(const app::DirectionTcpFigures& figures) {
    if (!figures.receive_window_limited_us || !figures.busy_us || *figures.busy_us == 0) return std::nullopt;
    return 100.0 * static_cast<double>(*figures.receive_window_limited_us) / static_cast<double>(*figures.busy_us);
}

TEST_F(SenderTcp, AReaderThatDoesNotReadLimitsTheUploadByItsWindow) {
    FakePeer peer([](PeerSocket& socket, std::size_t) {
        socket.read_line();
        socket.send("READY\n");
        socket.stall();
    });
    app::ClientLimits limits;
    limits.result = 500ms;  // how long the stalled write and the missing RESULT are waited for
    app::NullEventSink events;
    const auto totals = run(app::run_speed_test(
        handle(events), app::SpeedTestRun{"upload", LOOPBACK, peer.port(), 1, 1, 0, &app::upload_stream, limits}));
    ASSERT_TRUE(totals) << totals.error();
    ASSERT_EQ(totals->sender_readings.size(), 1u);
    const auto figures = app::combine_tcp_readings(totals->sender_readings);
    ASSERT_TRUE(window_limited_pct(figures)) << "this kernel has no tcpi_rwnd_limited";
    EXPECT_GT(*window_limited_pct(figures), 50.0);
    EXPECT_GT(figures.data_segments_sent.value_or(0), 0u);
}

TEST_F(SenderTcp, AReaderThatKeepsUpLeavesTheWindowOpen) {
    LoopbackServer server;
    app::NullEventSink events;
    const auto upload = run(app::run_upload_test(handle(events), LOOPBACK, server.port(), 1, 2));
    ASSERT_TRUE(upload) << upload.error();
    ASSERT_TRUE(upload->sender_tcp) << "both streams read TCP_INFO at their start and end";
    const auto& figures = *upload->sender_tcp;
    EXPECT_GT(figures.data_segments_sent.value_or(0), 0u);
    ASSERT_TRUE(window_limited_pct(figures));
    EXPECT_LT(*window_limited_pct(figures), 50.0);
    ASSERT_TRUE(figures.smoothed_rtt_ms && figures.min_rtt_ms);
    EXPECT_LE(*figures.min_rtt_ms, *figures.smoothed_rtt_ms);
}

}  // namespace
}  // namespace tavrolin::testing
