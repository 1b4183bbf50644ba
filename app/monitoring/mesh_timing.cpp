/*
 * Works out when mesh tests start, from the plan, the current time and random fractions, with no
 * state of its own. Without a cap, first_windows places a host's runs and following_window moves
 * them on; start_in_window picks the moment within start_spread. With a cap, derive_slots gives
 * pairs their slots, slot_layout sizes the cycle for that many, and slot_window finds the next
 * opening.
 */
#include "app/monitoring/mesh_timing.hpp"

#include <algorithm>

namespace tavrolin::app {
namespace {

using std::chrono::milliseconds;

milliseconds share_of(milliseconds span, double draw) {
    const auto clamped = std::clamp(draw, 0.0, 1.0);
    return milliseconds(static_cast<std::int64_t>(static_cast<double>(span.count()) * clamped));
}

}  // namespace

std::chrono::seconds longest_hold(const MeshPlan& plan) { return mesh_test_length(plan) * 2 + SLOT_GUARD; }

// With a 60 s interval, 3 runs and a draw of 0.5, the spacing is 20 s and the phase 30 s, so the
// windows open after 30, 50 and 10 s: the remainder wraps the last one, and the list is not sorted
// by time.
std::vector<RunWindow> first_windows(UnixMillis now, const MeshPlan& plan, std::size_t runs, double phase_draw) {
    const milliseconds interval = plan.interval;
    const auto spacing = interval / static_cast<std::int64_t>(std::max<std::size_t>(runs, 1));
    const auto phase = share_of(interval, std::min(phase_draw, 1.0));
    std::vector<RunWindow> windows;
    for (std::size_t i = 0; i < runs; ++i) {
        const auto opens = now + (phase + spacing * static_cast<std::int64_t>(i)) % interval;
        windows.push_back(RunWindow{opens, opens + plan.slip});
    }
    return windows;
}

RunWindow following_window(const RunWindow& window, const MeshPlan& plan) {
    return RunWindow{window.opens + plan.interval, window.closes + plan.interval};
}

// With 20 s between runs, a 12 s test and a 10 s slip, 8 s are free but half the slip caps the
// spread at 5 s.
milliseconds start_spread(const MeshPlan& plan, std::size_t runs) {
    const milliseconds interval = plan.interval;
    const auto spacing = interval / static_cast<std::int64_t>(std::max<std::size_t>(runs, 1));
    const milliseconds slip = plan.slip;
    return std::clamp<milliseconds>(spacing - mesh_test_length(plan), milliseconds(0), slip / 2);
}

UnixMillis start_in_window(const RunWindow& window, milliseconds spread, double draw) {
    return window.opens + share_of(std::min(spread, window.closes - window.opens), std::min(draw, 1.0));
}

milliseconds longest_backoff(milliseconds window, std::chrono::seconds test_length) {
    return std::max(MIN_BACKOFF, std::min<milliseconds>(window / 4, test_length * 2));
}

// For an 8 s window and a 10 s test the longest wait is 2 s, so a draw of 0.5 gives 500 + 750 =
// 1250 ms.
milliseconds backoff(milliseconds window, std::chrono::seconds test_length, double draw) {
    return MIN_BACKOFF + share_of(longest_backoff(window, test_length) - MIN_BACKOFF, draw);
}

// With a cap of 2, the pairs 0-1, 2-0 and 3-4 get slots 0, 1 and 0: the second shares host 0, the
// third fits beside the first. A fresh slot accepts its pair, so the search ends.
std::vector<std::size_t> derive_slots(const MeshPlan& plan) {
    const std::size_t per_slot = std::max<std::size_t>(plan.max_parallel, 1);
    std::vector<std::vector<std::size_t>> hosts_in_slot;  // the hosts each slot's tests involve
    std::vector<std::size_t> slot_of_pair;
    slot_of_pair.reserve(plan.pairs.size());
    std::size_t first_open = 0;  // every slot before it is full
    for (const auto& pair : plan.pairs) {
        std::size_t slot = first_open;
        for (;; ++slot) {
            if (slot == hosts_in_slot.size()) hosts_in_slot.emplace_back();
            const auto& taken = hosts_in_slot[slot];
            const bool full = taken.size() / 2 >= per_slot;
            const bool shares_host = std::find(taken.begin(), taken.end(), pair.owner) != taken.end() ||
                                     std::find(taken.begin(), taken.end(), pair.peer) != taken.end();
            if (!full && !shares_host) break;
        }
        hosts_in_slot[slot].push_back(pair.owner);
        hosts_in_slot[slot].push_back(pair.peer);
        slot_of_pair.push_back(slot);
        while (first_open < hosts_in_slot.size() && hosts_in_slot[first_open].size() / 2 >= per_slot) ++first_open;
    }
    return slot_of_pair;
}

// With a 60 s interval and 10 s tests, 4 slots are 15 s apart with 5 s windows; 6 slots need 12 s
// each, a 72 s cycle.
SlotLayout slot_layout(const MeshPlan& plan, std::size_t slots) {
    const milliseconds test_length = mesh_test_length(plan);
    const milliseconds shortest = test_length + SLOT_GUARD;
    const milliseconds spread = slots == 0 ? shortest : milliseconds(plan.interval) / static_cast<std::int64_t>(slots);
    const auto spacing = std::max(shortest, spread);
    return SlotLayout{std::max<std::size_t>(slots, 1), spacing, spacing - test_length};
}

// Closing exactly at `now` counts as closed, so the window moves one cycle on.
RunWindow slot_window(const SlotLayout& layout, std::size_t slot, UnixMillis now) {
    const auto cycle = layout.cycle();
    const auto offset = layout.spacing * static_cast<std::int64_t>(slot);
    auto opens = (now - offset) / cycle * cycle + offset;
    if (opens + layout.window <= now) opens += cycle;
    if (opens > now + cycle) opens -= cycle;  // before the epoch's first cycle: never in practice
    return RunWindow{opens, opens + layout.window};
}

}  // namespace tavrolin::app
