// The gate that lets both directions' payload begin together: nobody passes before the last
// arrival, everybody passes after it, whichever lane waits, and a gate never holds past its bound.

#include <gtest/gtest.h>

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/client/start_gate.hpp"

namespace tavrolin::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

void wait_at(asio::io_context& lane, app::StartGate& gate, bool& passed, std::chrono::steady_clock::duration bound) {
    asio::co_spawn(
        lane,
        [&gate, &passed, bound]() -> asio::awaitable<void> {
            co_await gate.wait(bound);
            passed = true;
        },
        asio::detached);
}

TEST(StartGate, WaitersOnEveryLanePassOnlyAfterTheLastArrival) {
    asio::io_context first_lane, second_lane;
    app::StartGate gate(3);
    bool first_passed = false, second_passed = false;
    wait_at(first_lane, gate, first_passed, 1h);
    wait_at(second_lane, gate, second_passed, 1h);

    for (int arrivals = 0; arrivals < 2; ++arrivals) {
        gate.arrive();
        first_lane.poll();
        second_lane.poll();
        EXPECT_FALSE(first_passed || second_passed) << "after " << arrivals + 1 << " of 3 arrivals";
    }
    gate.arrive();
    first_lane.run();
    second_lane.run();
    EXPECT_TRUE(first_passed);
    EXPECT_TRUE(second_passed);

    // A late waiter, and arrivals beyond the count, change nothing.
    gate.arrive();
    bool late_passed = false;
    wait_at(first_lane, gate, late_passed, 1h);
    first_lane.restart();
    first_lane.run();
    EXPECT_TRUE(late_passed);
}

TEST(StartGate, AWaiterPassesAtItsBoundWhenArrivalsNeverCome) {
    asio::io_context lane;
    app::StartGate gate(1);
    bool passed = false;
    wait_at(lane, gate, passed, 20ms);
    lane.run();
    EXPECT_TRUE(passed);
    gate.arrive();  // the timer is gone from the gate's view: waking nobody is safe
    lane.restart();
    lane.run();
}

}  // namespace
}  // namespace tavrolin::testing
