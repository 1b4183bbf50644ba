// When a fleet's runs happen: the first round spread over the interval, a start inside its slip,
// the back-off's bounds, and the slots of a capped plan that every copy derives alike.

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/monitoring/mesh_timing.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using app::UnixMillis;

app::MeshPlan mesh_of(std::size_t hosts, std::uint32_t max_parallel, std::chrono::seconds interval = 60s,
                      std::uint64_t duration_secs = 1) {
    app::MeshPlan plan;
    for (std::size_t i = 0; i < hosts; ++i) plan.hosts.push_back({fmt::format("h{}", i), "10.0.0.1", 15201, {}});
    for (std::size_t i = 0; i < hosts; ++i)
        for (std::size_t j = i + 1; j < hosts; ++j) plan.pairs.push_back({i, j});
    plan.duration_secs = duration_secs;
    plan.streams = 1;
    plan.interval = interval;
    plan.slip = interval / 4;
    plan.max_parallel = max_parallel;
    return plan;
}

const std::vector<double> DRAWS{0.0, 0.25, 0.5, 0.999999};

TEST(MeshTiming, AHostsFirstRoundIsSpreadEvenlyOverTheIntervalAndEachStartFallsInItsSlip) {
    const UnixMillis now{1'700'000'000'000};
    for (const std::size_t runs : {1u, 3u, 49u}) {
        const auto plan = mesh_of(50, 0, runs * 8s);
        const auto spread = app::start_spread(plan, runs);
        const auto spacing = std::chrono::milliseconds(plan.interval) / static_cast<int>(runs);
        // However late a run starts, its test ends before the host's next run opens.
        EXPECT_LE(spread + app::mesh_test_length(plan), spacing) << runs;
        // The second half of the window is left for asking a busy machine again.
        EXPECT_LE(spread, plan.slip / 2) << runs;
        for (const auto phase : DRAWS) {
            auto windows = app::first_windows(now, plan, runs, phase);
            ASSERT_EQ(windows.size(), runs);
            std::sort(windows.begin(), windows.end(), [](auto& a, auto& b) { return a.opens < b.opens; });
            for (std::size_t i = 0; i < runs; ++i) {
                const auto& window = windows[i];
                EXPECT_GE(window.opens, now);
                EXPECT_LT(window.opens, now + plan.interval);
                EXPECT_EQ(window.closes - window.opens, plan.slip);
                if (i > 0) EXPECT_GE(window.opens - windows[i - 1].opens, spacing - 1ms) << runs;
                for (const auto draw : DRAWS) {
                    const auto start = app::start_in_window(window, spread, draw);
                    EXPECT_GE(start, window.opens);
                    EXPECT_LE(start, window.opens + spread);
                    EXPECT_LT(start, window.closes);
                }
            }
            EXPECT_EQ(app::following_window(windows[0], plan).opens - windows[0].opens, plan.interval);
        }
        // Draws at both ends reach both ends of the interval.
        EXPECT_EQ(app::first_windows(now, plan, runs, 0.0)[0].opens, now);
        EXPECT_GT(app::first_windows(now, plan, runs, 0.999)[0].opens, now + plan.interval * 99 / 100);
    }
}

struct BackoffCase {
    std::chrono::milliseconds window;
    std::chrono::seconds test_length;
    std::chrono::milliseconds longest;
};

TEST(MeshTiming, ABackOffLiesBetweenHalfASecondAndAQuarterOfTheWindowAtMostTwoTests) {
    const std::vector<BackoffCase> cases{
        {5min, 25s, 50s},    // two tests' length is the tighter bound
        {60s, 25s, 15s},     // a quarter of the window is
        {8s, 7s, 2s},
        {1s, 7s, 500ms},     // never under the floor
        {0ms, 7s, 500ms},
    };
    for (const auto& [window, test_length, longest] : cases) {
        EXPECT_EQ(app::longest_backoff(window, test_length), longest) << window.count();
        for (const auto draw : DRAWS) {
            const auto wait = app::backoff(window, test_length, draw);
            EXPECT_GE(wait, app::MIN_BACKOFF);
            EXPECT_LE(wait, longest);
        }
    }
}

TEST(MeshTiming, CappedSlotsHoldAtMostTheCapAndNoMachineTwice) {
    for (const std::size_t hosts : {2u, 4u, 7u, 12u}) {
        for (const std::uint32_t cap : {1u, 2u, 3u, 100u}) {
            const auto plan = mesh_of(hosts, cap);
            const auto slots = app::derive_slots(plan);
            ASSERT_EQ(slots.size(), plan.pairs.size());
            std::map<std::size_t, std::vector<std::size_t>> machines;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                machines[slots[i]].push_back(plan.pairs[i].owner);
                machines[slots[i]].push_back(plan.pairs[i].peer);
            }
            for (const auto& [slot, in_slot] : machines) {
                EXPECT_LE(in_slot.size() / 2, cap) << hosts << " hosts, cap " << cap;
                EXPECT_EQ(std::set(in_slot.begin(), in_slot.end()).size(), in_slot.size())
                    << hosts << " hosts, cap " << cap << ", slot " << slot;
            }
            // No slot is left empty between used ones.
            EXPECT_EQ(machines.rbegin()->first + 1, machines.size());
            if (cap == 1) {
                EXPECT_EQ(machines.size(), plan.pairs.size());
            }
        }
    }
}

TEST(MeshTiming, FourHostsTwoAtATimeNeedThreeSlots) {
    const auto plan = mesh_of(4, 2);
    // (0,1) (0,2) (0,3) (1,2) (1,3) (2,3): each slot pairs two tests without a common machine.
    EXPECT_EQ(app::derive_slots(plan), (std::vector<std::size_t>{0, 1, 2, 2, 1, 0}));
}

struct LayoutCase {
    std::size_t slots;
    std::chrono::seconds interval;
    std::chrono::milliseconds spacing;
};

TEST(MeshTiming, SlotsSpreadOverTheIntervalButNeverShorterThanATestAndItsGuard) {
    const std::vector<LayoutCase> cases{
        {6, 60s, 10s},   // 1 s tests: 7 s each with their pings and connections, 9 s with the guard
        {20, 60s, 9s},   // too many for the interval: the cycle grows to 180 s
        {1, 60s, 60s},
        {0, 60s, 9s},
    };
    for (const auto& [slots, interval, spacing] : cases) {
        const auto plan = mesh_of(2, 1, interval);
        const auto layout = app::slot_layout(plan, slots);
        EXPECT_EQ(layout.spacing, spacing) << slots;
        EXPECT_EQ(layout.window + app::mesh_test_length(plan), layout.spacing) << slots;
        EXPECT_GE(layout.window, app::SLOT_GUARD);
    }
}

TEST(MeshTiming, EveryCopyFindsTheSameSlotWindowsFromTheWallClock) {
    const auto plan = mesh_of(4, 1);
    const auto layout = app::slot_layout(plan, 6);
    const auto cycle = layout.cycle();
    for (const UnixMillis now : {UnixMillis{1'700'000'000'000}, UnixMillis{1'700'000'004'321}, UnixMillis{59'999}}) {
        std::vector<app::RunWindow> windows;
        for (std::size_t slot = 0; slot < layout.slots; ++slot) {
            const auto window = app::slot_window(layout, slot, now);
            EXPECT_GT(window.closes, now);
            EXPECT_LE(window.opens, now + cycle);
            EXPECT_EQ(window.opens.count() % cycle.count(), (layout.spacing * static_cast<int>(slot)).count());
            // A copy whose clock reads a little later inside the same window finds the same one.
            EXPECT_EQ(app::slot_window(layout, slot, std::max(now, window.opens) + 1ms), window);
            windows.push_back(window);
        }
        // A test started as late as its window allows still ends before any other slot opens.
        std::sort(windows.begin(), windows.end(), [](auto& a, auto& b) { return a.opens < b.opens; });
        for (std::size_t i = 1; i < windows.size(); ++i)
            EXPECT_LE(windows[i - 1].closes + app::mesh_test_length(plan), windows[i].opens);
    }
}

}  // namespace
}  // namespace tavrolin::testing
