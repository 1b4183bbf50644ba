// The arithmetic of one direction of a real-time stream, over synthetic logs of arrivals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/realtime/stream_figures.hpp"

namespace tavrolin::app {
namespace {

constexpr std::int64_t INTERVAL_US = 20'000;
constexpr std::int64_t CLOCK_OFFSET_US = 987'654'321;  // the receiver's clock is elsewhere entirely

// Sequence `sequence` sent on schedule and arriving `delay_us` later (plus the clock offset).
ArrivedPacket arrival(std::uint32_t sequence, std::int64_t delay_us) {
    const std::int64_t sent = sequence * INTERVAL_US;
    return {sequence, sent, sent + delay_us + CLOCK_OFFSET_US};
}

// Every sequence of [0, sent) except `missing`, each with a delay of 1 ms.
std::vector<ArrivedPacket> all_but(std::uint32_t sent, const std::vector<std::uint32_t>& missing) {
    std::vector<ArrivedPacket> log;
    for (std::uint32_t s = 0; s < sent; ++s)
        if (std::find(missing.begin(), missing.end(), s) == missing.end()) log.push_back(arrival(s, 1000));
    return log;
}

struct CountCase {
    std::string name;
    std::vector<ArrivedPacket> log;
    std::uint32_t sent;
    StreamFigures expected;  // counts only
};

TEST(StreamFigures, CountsLossBurstsDuplicatesReorderingAndLateness) {
    auto duplicated = all_but(10, {});
    duplicated.insert(duplicated.begin() + 4, arrival(3, 1500));
    duplicated.push_back(arrival(9, 2000));
    auto reordered = all_but(10, {});
    std::swap(reordered[2], reordered[5]);  // 0 1 5 3 4 2 6...: 3, 4 and 2 came after 5
    auto late = all_but(10, {});
    late[6] = arrival(6, 1000 + LATE_AFTER_US + 1);  // one neighbour-relative hold beyond the limit
    auto just_in_time = all_but(10, {});
    just_in_time[6] = arrival(6, 1000 + LATE_AFTER_US);

    const std::vector<CountCase> cases = {
        {"clean", all_but(10, {}), 10, {.sent = 10, .received = 10}},
        {"one lost", all_but(10, {4}), 10, {.sent = 10, .received = 9, .lost = 1, .max_burst = 1, .loss_runs = 1}},
        {"burst of three and a single", all_but(20, {3, 4, 5, 11}), 20,
         {.sent = 20, .received = 16, .lost = 4, .max_burst = 3, .loss_runs = 2}},
        {"trailing losses count", all_but(10, {}), 13, {.sent = 13, .received = 10, .lost = 3, .max_burst = 3, .loss_runs = 1}},
        {"leading losses count", all_but(10, {0, 1}), 10, {.sent = 10, .received = 8, .lost = 2, .max_burst = 2, .loss_runs = 1}},
        {"duplicates are not received twice", duplicated, 10, {.sent = 10, .received = 10, .duplicates = 2}},
        {"reordering", reordered, 10, {.sent = 10, .received = 10, .reordered = 3}},
        {"late beyond 150 ms", late, 10, {.sent = 10, .received = 10, .late = 1}},
        {"at 150 ms still in time", just_in_time, 10, {.sent = 10, .received = 10}},
        {"sender's count too low is raised", all_but(10, {}), 4, {.sent = 10, .received = 10}},
        {"nothing arrived", {}, 50, {.sent = 50, .lost = 50, .max_burst = 50, .loss_runs = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = summarize_stream(c.log, c.sent);
        EXPECT_EQ(f.sent, c.expected.sent);
        EXPECT_EQ(f.received, c.expected.received);
        EXPECT_EQ(f.lost, c.expected.lost);
        EXPECT_EQ(f.duplicates, c.expected.duplicates);
        EXPECT_EQ(f.reordered, c.expected.reordered);
        EXPECT_EQ(f.max_burst, c.expected.max_burst);
        EXPECT_EQ(f.loss_runs, c.expected.loss_runs);
        EXPECT_EQ(f.late, c.expected.late);
        ASSERT_TRUE(f.loss_pct);
        EXPECT_DOUBLE_EQ(*f.loss_pct, 100.0 * c.expected.lost / c.expected.sent);
    }
}

TEST(StreamFigures, JitterFollowsRfc3550AndDelayVariationIsRelativeToTheFastest) {
    struct Case {
        std::string name;
        std::vector<std::int64_t> delays_us;  // per sequence, in order of arrival
        double jitter_ms;
        double p50_ms, p95_ms, p99_ms;
    };
    // Alternating 1 ms and 3 ms: |D| is 2 ms each time, so J = 2 (1 - (15/16)^(n-1)).
    std::vector<std::int64_t> alternating;
    for (int i = 0; i < 11; ++i) alternating.push_back(i % 2 ? 3000 : 1000);
    // 100 packets: 0..99 ms above the fastest.
    std::vector<std::int64_t> ramp;
    for (int i = 0; i < 100; ++i) ramp.push_back(5000 + i * 1000);
    double ramp_jitter = 0;
    for (int i = 1; i < 100; ++i) ramp_jitter += (1.0 - ramp_jitter) / 16.0;

    const std::vector<Case> cases = {
        {"steady delay", {4000, 4000, 4000, 4000}, 0, 0, 0, 0},
        {"alternating", alternating, 2 * (1 - std::pow(15.0 / 16.0, 10)), 0, 2, 2},
        {"growing queue", ramp, ramp_jitter, 49, 94, 98},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ArrivedPacket> log;
        for (std::uint32_t s = 0; s < c.delays_us.size(); ++s) log.push_back(arrival(s, c.delays_us[s]));
        const auto f = summarize_stream(log, static_cast<std::uint32_t>(log.size()));
        ASSERT_TRUE(f.jitter_ms && f.pdv_p50_ms && f.pdv_p95_ms && f.pdv_p99_ms);
        EXPECT_NEAR(*f.jitter_ms, c.jitter_ms, 1e-9);
        EXPECT_DOUBLE_EQ(*f.pdv_p50_ms, c.p50_ms);
        EXPECT_DOUBLE_EQ(*f.pdv_p95_ms, c.p95_ms);
        EXPECT_DOUBLE_EQ(*f.pdv_p99_ms, c.p99_ms);
    }
}

// The send time is the peer's word: send times at the ends of the 64-bit range give huge but finite
// figures and count the packet late, never an overflow.
TEST(StreamFigures, SendTimesAtTheEndsOfTheRangeStayFinite) {
    const std::vector<ArrivedPacket> log = {
        {0, 0, 1000},
        {1, std::numeric_limits<std::int64_t>::min(), 2000},
        {2, std::numeric_limits<std::int64_t>::max(), 3000},
        {3, 60'000, 61'000},
    };
    const auto f = summarize_stream(log, 4);
    EXPECT_EQ(f.received, 4u);
    // Late: the one claiming the dawn of time, and the one whose neighbour claims the end of it.
    EXPECT_EQ(f.late, 2u);
    ASSERT_TRUE(f.jitter_ms && f.pdv_p99_ms);
    EXPECT_TRUE(std::isfinite(*f.jitter_ms));
    EXPECT_TRUE(std::isfinite(*f.pdv_p99_ms));
    EXPECT_GT(*f.pdv_p99_ms, 1e12);
}

TEST(StreamFigures, CombiningPeriodsAddsCountsAndKeepsTheWorstDelays) {
    const auto quiet = summarize_stream(all_but(100, {7}), 100);
    std::vector<ArrivedPacket> busy_log;
    for (std::uint32_t s = 0; s < 50; ++s) busy_log.push_back(arrival(s, 1000 + (s % 5) * 4000));
    const auto busy = summarize_stream(busy_log, 52);
    const auto whole = combine_streams(quiet, busy);
    EXPECT_EQ(whole.sent, 152u);
    EXPECT_EQ(whole.lost, 3u);
    EXPECT_EQ(whole.max_burst, 2u);
    ASSERT_TRUE(whole.loss_pct);
    EXPECT_DOUBLE_EQ(*whole.loss_pct, 300.0 / 152);
    EXPECT_EQ(whole.pdv_p95_ms, busy.pdv_p95_ms);
    EXPECT_EQ(whole.jitter_ms, busy.jitter_ms);
}

}  // namespace
}  // namespace tavrolin::app
