#pragma once
// When the runs of a fleet's plan happen. Times are wall-clock milliseconds since the Unix epoch:
// with `max_parallel` every copy must compute the same slots from the plan and its own clock, so
// the clocks of a fleet must agree (NTP). Pure arithmetic; random draws come in as fractions in
// [0, 1) so the rules can be checked on their bounds.

#include <chrono>
#include <cstddef>
#include <vector>

#include "app/monitoring/mesh_plan.hpp"

namespace tavrolin::app {

using UnixMillis = std::chrono::milliseconds;

// When a run may start: from `opens` until `closes`; one that has not started by then is missed.
struct RunWindow {
    UnixMillis opens{0};
    UnixMillis closes{0};
    bool operator==(const RunWindow&) const = default;
};

// Beyond a whole test, each slot of a capped plan leaves this much room for a start held up by a
// busy machine or a clock a little apart from the others.
inline constexpr std::chrono::seconds SLOT_GUARD{2};
// The shortest wait before asking a busy machine again.
inline constexpr std::chrono::milliseconds MIN_BACKOFF{500};

// How long a peer holds its test lock for an owner at most, should the owner vanish: twice a
// test, so a test slowed down by a busy network or machine never outlives its hold.
std::chrono::seconds longest_hold(const MeshPlan& plan);

// The first windows of the `runs` runs one host owns, each open for the slip. They open evenly
// apart over the interval, turned by one random phase: a fleet started together spreads its first
// round, and a host's own runs never queue up behind each other (a host that owns many pairs
// would otherwise run its bunched runs back to back while its peers' windows close).
std::vector<RunWindow> first_windows(UnixMillis now, const MeshPlan& plan, std::size_t runs, double phase_draw);

// The same run one interval later.
RunWindow following_window(const RunWindow& window, const MeshPlan& plan);

// How far into its window a run of a host owning `runs` runs may start: half the slip, so a run
// that meets a busy machine has the other half to ask again (drawn up to the window's end, an
// unlucky start had no room for a single retry and was missed), and never so far that a whole
// test would reach past the opening of the host's next run.
std::chrono::milliseconds start_spread(const MeshPlan& plan, std::size_t runs);

// A random point of the window's first `spread`, so the runs of one round do not fire together.
UnixMillis start_in_window(const RunWindow& window, std::chrono::milliseconds spread, double draw);

// How long a run waits before asking a busy machine again: between MIN_BACKOFF and a quarter of
// its window, and never more than two tests' length (by then the other test has long ended).
std::chrono::milliseconds longest_backoff(std::chrono::milliseconds window, std::chrono::seconds test_length);
std::chrono::milliseconds backoff(std::chrono::milliseconds window, std::chrono::seconds test_length, double draw);

// With a cap: each pair's slot in the fleet's cycle. Pairs are placed in plan order into the
// first slot that holds fewer than `max_parallel` tests and none with either of their hosts, so a
// slot never puts one machine in two tests. Every copy derives the same slots from the same plan.
std::vector<std::size_t> derive_slots(const MeshPlan& plan);

// The cycle of a capped plan: `slots` slots spread over the interval, each at least a test and
// its guard long (the cycle then outgrows the interval).
struct SlotLayout {
    std::size_t slots = 0;
    std::chrono::milliseconds spacing{0};
    std::chrono::milliseconds window{0};  // how late in its slot a run may still start
    std::chrono::milliseconds cycle() const { return spacing * static_cast<std::int64_t>(slots); }
};
SlotLayout slot_layout(const MeshPlan& plan, std::size_t slots);

// The window of `slot` in the first cycle (counted from the epoch) where it has not closed by `now`.
RunWindow slot_window(const SlotLayout& layout, std::size_t slot, UnixMillis now);

}  // namespace tavrolin::app
