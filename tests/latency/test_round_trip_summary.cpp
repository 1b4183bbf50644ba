// Reducing answered round trips to minimum, average, maximum, jitter and loss.

#include <gtest/gtest.h>

#include "app/client/latency.hpp"

namespace tavrolin::app {
namespace {

// Feeds lists of answered round trips to summarize_round_trips, with PING_COUNT as the number
// sent, and compares every figure; an empty list must give no stats at all.
struct SummaryCase {
    std::vector<double> round_trips;
    LatencyStats expected;
};

TEST(SummarizeRoundTrips, ReducesAnsweredPingsInSendingOrder) {
    // Jitter is the mean absolute step between neighbours, so the order counts: 1, 3, 2 steps by 2
    // and then 1, which gives 1.5. Three answers out of 20 pings make 85 % loss.
    const std::vector<SummaryCase> cases = {
        {{1.0, 3.0, 2.0}, {1.0, 2.0, 3.0, 1.5, 85.0}},
        {{0.25}, {0.25, 0.25, 0.25, 0.0, 95.0}},
        {std::vector<double>(20, 0.5), {0.5, 0.5, 0.5, 0.0, 0.0}},
        {{4.0, 1.0, 4.0, 1.0}, {1.0, 2.5, 4.0, 3.0, 80.0}},
    };
    for (const auto& c : cases) {
        const auto stats = summarize_round_trips(c.round_trips, PING_COUNT);
        ASSERT_TRUE(stats.has_value());
        EXPECT_DOUBLE_EQ(stats->min_ms, c.expected.min_ms);
        EXPECT_DOUBLE_EQ(stats->avg_ms, c.expected.avg_ms);
        EXPECT_DOUBLE_EQ(stats->max_ms, c.expected.max_ms);
        EXPECT_DOUBLE_EQ(stats->jitter_ms, c.expected.jitter_ms);
        EXPECT_DOUBLE_EQ(stats->loss_pct, c.expected.loss_pct);
    }
}

TEST(SummarizeRoundTrips, GivesNothingWhenNoPingWasAnswered) {
    EXPECT_FALSE(summarize_round_trips({}, PING_COUNT).has_value());
}

}  // namespace
}  // namespace tavrolin::app
