// The simplified E-model, its score and the two verdicts, over stated conditions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/realtime/call_quality.hpp"

namespace tavrolin::app {
namespace {

// The expected R values are left as sums to show their terms. At 200 ms the delay costs 0.024 *
// 200 = 4.8, plus 0.11 for each of the 22.7 ms beyond 177.3. With 1 % loss in bursts of two the
// divisor is 1 / 2 + 25.1 = 25.6.
TEST(CallQuality, EmodelAndScoreFollowTheStatedConstants) {
    struct Case {
        std::string name;
        CallConditions conditions;
        double r;
        double mos;
    };
    // Without loss only the delay term counts; Ie,eff = 95 Ppl / (Ppl / BurstR + 25.1).
    const std::vector<Case> cases = {
        {"perfect LAN", {.one_way_delay_ms = 20}, 93.2 - 0.48, 4.3998},
        {"past the knee", {.one_way_delay_ms = 200}, 93.2 - 4.8 - 0.11 * 22.7, 4.2262},
        {"1 % random loss", {.one_way_delay_ms = 20, .loss_pct = 1}, 93.2 - 0.48 - 95.0 / 26.1, 4.3158},
        {"1 % loss in bursts of two", {.one_way_delay_ms = 20, .loss_pct = 1, .burst_ratio = 2},
         93.2 - 0.48 - 95.0 / 25.6, 4.3140},
        {"everything lost", {.one_way_delay_ms = 20, .loss_pct = 100}, 93.2 - 0.48 - 9500.0 / 125.1, 1.1648},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(emodel_r(c.conditions), c.r, 1e-9);
        // Takes the expected R, not the computed one, so an error in emodel_r does not show up
        // here too. The tolerance is wider because the scores are written with four decimals.
        EXPECT_NEAR(mos_of_r(c.r), c.mos, 5e-4);
    }
    // Outside its range R gives the end values exactly, not an extrapolated score.
    EXPECT_EQ(mos_of_r(-5), 1.0);
    EXPECT_EQ(mos_of_r(120), 4.5);
}

// The ratio is the mean run length times the share that arrived: 4 lost in 2 runs is 2 * 0.96 =
// 1.92. No loss means no runs to divide by, and gives 1.
TEST(CallQuality, BurstRatioComesFromTheMeasuredRuns) {
    StreamFigures random{.sent = 100, .lost = 4, .loss_runs = 4};
    StreamFigures paired{.sent = 100, .lost = 4, .loss_runs = 2};
    EXPECT_DOUBLE_EQ(burst_ratio(StreamFigures{.sent = 100}), 1.0);
    EXPECT_DOUBLE_EQ(burst_ratio(random), 1.0);         // 1 * 0.96, never below random
    EXPECT_DOUBLE_EQ(burst_ratio(paired), 2 * 0.96);
}

TEST(CallQuality, VerdictsUseTheStatedThresholds) {
    struct Case {
        std::string name;
        CallConditions c;
        std::string calls, games;
    };
    const CallConditions lan{.half_round_trip_ms = 0.2, .one_way_delay_ms = 20.2, .jitter_ms = 0.1, .pdv_p95_ms = 0.3};
    // Changes a copy, so each case differs from the quiet LAN only in what it names. Nothing is
    // recalculated: a case that changes the spread must set the delay to match, as in 70 + 80 =
    // 150.
    auto with = [lan](auto change) {
        auto c = lan;
        change(c);
        return c;
    };
    const std::vector<Case> cases = {
        {"quiet LAN", lan, "good", "good"},
        {"one burst of two", with([](auto& c) { c.max_burst = 2; c.loss_pct = 0.5; }), "fair", "good"},
        {"2 % loss", with([](auto& c) { c.loss_pct = 2; }), "fair", "fair"},
        {"6 % loss", with([](auto& c) { c.loss_pct = 6; }), "poor", "poor"},
        {"jitter 40 ms", with([](auto& c) { c.jitter_ms = 40; }), "fair", "good"},
        {"jitter 70 ms", with([](auto& c) { c.jitter_ms = 70; }), "poor", "good"},
        {"bloated queue: 30 ms spread", with([](auto& c) { c.pdv_p95_ms = 30; c.one_way_delay_ms = 30.2; }), "good",
         "fair"},
        {"bloated queue: 80 ms spread, 70 ms more delay",
         with([](auto& c) { c.half_round_trip_ms = 70; c.pdv_p95_ms = 80; c.one_way_delay_ms = 150; }), "good",
         "poor"},
        {"200 ms one way", with([](auto& c) { c.half_round_trip_ms = 180; c.one_way_delay_ms = 200; }), "fair", "poor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calls_verdict(c.c), c.calls);
        EXPECT_EQ(games_verdict(c.c), c.games);
    }
    // The worse verdict wins from either position.
    EXPECT_EQ(worse_verdict("good", "fair"), "fair");
    EXPECT_EQ(worse_verdict("poor", "fair"), "poor");
}

// The third argument is the round trip, of which half, 5 ms, counts as delay. The lossy
// direction's 3 lost and 1 late make 4 %, but the burst ratio uses the lost ones alone: 3 / 1 *
// 0.97.
TEST(CallQuality, ConditionsTakeTheWorseDirectionAndBufferTheSpread) {
    const StreamFigures clean{.sent = 100, .received = 100, .jitter_ms = 1, .pdv_p95_ms = 5};
    const StreamFigures lossy{.sent = 100, .received = 97, .lost = 3, .max_burst = 3, .loss_runs = 1, .late = 1,
                              .jitter_ms = 2, .pdv_p95_ms = 40};
    const auto conditions = call_conditions(clean, lossy, 10);
    ASSERT_TRUE(conditions);
    EXPECT_DOUBLE_EQ(conditions->loss_pct, 4);  // lost and late
    EXPECT_DOUBLE_EQ(conditions->one_way_delay_ms, 5 + 40);
    EXPECT_EQ(conditions->max_burst, 3u);
    EXPECT_DOUBLE_EQ(conditions->burst_ratio, 3 * 0.97);
    // A spread of 5 ms is below the smallest buffer, so the minimum applies.
    EXPECT_DOUBLE_EQ(call_conditions(clean, clean, 10)->one_way_delay_ms, 5 + JITTER_BUFFER_MIN_MS);
    // One direction in which everything was lost is enough to give no conditions.
    EXPECT_FALSE(call_conditions(clean, StreamFigures{.sent = 100, .lost = 100}, 10));
}

}  // namespace
}  // namespace tavrolin::app
