// The real-time probe between the real server and the real client on loopback: a session per
// test, datagrams both ways per period, an older peer left alone, and datagrams that are not the
// running test's dropped and counted without disturbing it.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/lib/runtime.hpp"
#include "app/realtime/realtime_clock.hpp"
#include "app/realtime/realtime_lines.hpp"
#include "app/realtime/realtime_probe.hpp"
#include "app/realtime/realtime_server.hpp"
#include "core/awaitable_token.hpp"
#include "core/server.hpp"
#include "tests/client/client_fixture.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/eventually.hpp"

namespace tavrolin::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// The test server with the real-time probe on UDP at the same port number as its TCP listener.
class RealtimeServerFixture : public ClientTest {
protected:
    void SetUp() override {
        auto listener = core::bind_listener(server_runtime_.executor(), {asio::ip::address_v4::loopback(), 0});
        ASSERT_TRUE(listener) << listener.error();
        port_ = listener->local_endpoint().port();
        const core::ServerLimits limits;
        auto admission = core::make_admission(limits);
        auto realtime = app::start_realtime_server(server_runtime_.lanes().next(), port_, admission);
        ASSERT_TRUE(realtime) << realtime.error();
        realtime_ = *realtime;
        asio::co_spawn(server_runtime_.executor(),
                       core::serve(std::move(*listener), server_runtime_.lanes(), limits, nullptr,
                                   app::realtime_server_hooks(realtime_, {}), admission),
                       asio::detached);
    }
    void TearDown() override { server_runtime_.stop(); }

    app::Runtime server_runtime_{2};
    std::shared_ptr<app::RealtimeServer> realtime_;
    std::uint16_t port_ = 0;
};

asio::awaitable<void> pause_for(std::chrono::milliseconds span) {
    asio::steady_timer timer(co_await asio::this_coro::executor, span);
    co_await timer.async_wait(tuple_awaitable);
}

// Two periods of the probe, the way a test runs them, and its outcome.
asio::awaitable<std::optional<app::RealtimeOutcome>> probe_two_periods(asio::any_io_executor lane, std::uint16_t port,
                                                                       app::RealtimeProfile profile) {
    auto probe = co_await app::open_realtime_probe(lane, LOOPBACK, port, profile);
    if (!probe) co_return std::nullopt;
    app::run_realtime_period(probe, app::RealtimePeriod::Idle);
    co_await pause_for(std::chrono::milliseconds(500));
    app::run_realtime_period(probe, app::RealtimePeriod::Download);
    co_await pause_for(std::chrono::milliseconds(500));
    co_return co_await app::finish_realtime(probe);
}

TEST_F(RealtimeServerFixture, StreamsBothWaysPerPeriodForEachProfile) {
    for (const auto& profile : {app::CALL_PROFILE, app::GAME_PROFILE}) {
        SCOPED_TRACE(std::string(profile.name));
        const auto outcome = run(probe_two_periods(runtime_.latency_lane(), port_, profile));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->profile, profile.name);
        for (const auto period : {app::RealtimePeriod::Idle, app::RealtimePeriod::Download}) {
            const auto& streams = outcome->periods[static_cast<std::size_t>(period)];
            ASSERT_TRUE(streams);
            for (const auto* direction : {&streams->upload, &streams->download}) {
                // Half a second at the profile's rate on loopback: most of it, nothing lost or doubled.
                EXPECT_GT(direction->received, 10u);
                EXPECT_EQ(direction->lost, 0u);
                EXPECT_EQ(direction->duplicates, 0u);
                EXPECT_TRUE(direction->jitter_ms && direction->pdv_p95_ms);
            }
        }
        EXPECT_FALSE(outcome->periods[static_cast<std::size_t>(app::RealtimePeriod::Upload)]);
        EXPECT_FALSE(outcome->periods[static_cast<std::size_t>(app::RealtimePeriod::Both)]);
    }
    EXPECT_EQ(app::dropped_datagrams(*realtime_), 0u);
}

TEST_F(ClientTest, AnOlderPeerThatClosesOrSaysNothingGetsNoProbe) {
    FakePeer closes(answer_then_close(""));
    FakePeer silent(answer_then_silence(""));
    for (const auto port : {closes.port(), silent.port()}) {
        auto probe = run(app::open_realtime_probe(runtime_.latency_lane(), LOOPBACK, port, app::CALL_PROFILE));
        EXPECT_FALSE(probe);
    }
}

// A session driven by hand, so that the test knows the token and sends what a stranger would.
TEST_F(RealtimeServerFixture, DatagramsNotOfTheRunningTestAreDroppedAndCounted) {
    BlockingClient control(port_);
    control.send(app::realtime_request("call"));
    const auto token = app::parse_realtime_reply(control.read_line());
    ASSERT_TRUE(token);

    asio::io_context io;
    const udp::endpoint server(asio::ip::address_v4::loopback(), port_);
    udp::socket client(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    udp::socket stranger(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.2"), 0));
    std::vector<std::uint8_t> datagram(app::CALL_PROFILE.payload_bytes, 0);
    const auto send = [&](udp::socket& from, std::uint64_t with_token, std::uint32_t sequence) {
        app::write_realtime_header(datagram, {app::RealtimePeriod::Idle, with_token, sequence, app::realtime_clock_us()});
        from.send_to(asio::buffer(datagram), server);
    };
    constexpr std::uint32_t LEGITIMATE = 10;
    std::uint32_t strays = 0;
    for (std::uint32_t sequence = 0; sequence < LEGITIMATE; ++sequence) {
        send(client, *token, sequence);
        send(stranger, *token, sequence);       // the right token from another address
        send(client, *token + 1, sequence);     // the right address with another token
        const std::vector<std::uint8_t> junk(sequence * 40, static_cast<std::uint8_t>(sequence));
        client.send_to(asio::buffer(junk), server);
        strays += 3;
    }
    ASSERT_TRUE(eventually([&] { return app::dropped_datagrams(*realtime_) >= strays; }));
    // The server streams back to the client it hears, with the session's token.
    std::array<std::uint8_t, app::REALTIME_MAX_DATAGRAM> back{};
    const auto size = client.receive(asio::buffer(back));
    const auto streamed = app::parse_realtime_packet(std::span<const std::uint8_t>(back.data(), size));
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->token, *token);
    EXPECT_EQ(size, app::CALL_PROFILE.payload_bytes);

    control.send(app::done_request({LEGITIMATE, 0, 0, 0}));
    const auto figures = app::parse_figures_reply(control.read_line());
    ASSERT_TRUE(figures);
    const auto& idle = figures->received[0];
    EXPECT_EQ(idle.received, LEGITIMATE);
    EXPECT_EQ(idle.lost, 0u);
    EXPECT_EQ(idle.duplicates, 0u);
    EXPECT_EQ(app::dropped_datagrams(*realtime_), strays);
    EXPECT_GT(figures->sent[0], 0u);

    // Once the session is over its token opens nothing.
    control.shutdown_send();
    (void)control.read_to_end();
    send(client, *token, LEGITIMATE);
    ASSERT_TRUE(eventually([&] { return app::dropped_datagrams(*realtime_) == strays + 1; }));
}

}  // namespace
}  // namespace tavrolin::testing
