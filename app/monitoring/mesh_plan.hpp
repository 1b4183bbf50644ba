#pragma once
// The plan a whole fleet shares: its hosts, which pairs of them test each other, how long and how
// often, and how many tests the fleet may run at once. Every copy reads the same plan and derives
// its own part of it, so no copy coordinates another. Pure rules only; fetching lives in
// mesh_source, following the plan in mesh_runner.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tavrolin::app {

struct MeshHost {
    std::string name;                    // the plan's name: labels, logs, the history's peer name
    std::string address;                 // an IP literal the others reach its test server at
    std::uint16_t port = 0;
    std::optional<std::string> metrics;  // HOST:PORT of its metrics endpoint, when it has one
    bool operator==(const MeshHost&) const = default;
};

// One test of two hosts, both directions; `owner` runs it. Indices into the plan's hosts.
struct MeshPair {
    std::size_t owner = 0;
    std::size_t peer = 0;
    bool operator==(const MeshPair&) const = default;
};

struct MeshPlan {
    std::vector<MeshHost> hosts;
    std::vector<MeshPair> pairs;  // each unordered pair once, in the order the plan first names it
    std::uint64_t duration_secs = 0;
    std::uint32_t streams = 0;
    std::chrono::seconds interval{0};
    std::chrono::seconds slip{0};
    std::uint32_t max_parallel = 0;  // 0: no fleet-wide cap
    bool operator==(const MeshPlan&) const = default;
};

inline constexpr std::uint64_t DEFAULT_MESH_DURATION_SECS = 10;
inline constexpr std::uint32_t DEFAULT_MESH_STREAMS = 1;
inline constexpr std::string_view DEFAULT_MESH_INTERVAL = "30m";
// Without a "slip", runs may start anywhere in the first tenth of their interval.
inline constexpr std::uint32_t DEFAULT_SLIP_SHARE = 10;
inline constexpr std::size_t MAX_MESH_HOSTS = 4096;
inline constexpr std::size_t MAX_MESH_PAIRS = 1000000;
inline constexpr std::size_t MAX_MESH_NAME = 63;

// The plan's JSON (comments allowed). A bad plan is refused with one line that names the field
// and why, e.g. `Mesh plan nas.json: "hosts[2].address" must be an IP address`; `origin` names
// the file or URL.
Result<MeshPlan> parse_mesh_plan(std::string_view text, std::string_view origin);

// How long one test of the plan takes at most: both directions plus pings and connections.
std::chrono::seconds mesh_test_length(const MeshPlan& plan);

// This machine's place in the plan: the first host whose address is one of `local_addresses`,
// else the first whose name is `host_name` (case aside, with or without its domain).
std::optional<std::size_t> find_self(const MeshPlan& plan, const std::vector<std::string>& local_addresses,
                                     std::string_view host_name);

// The pairs `self` runs, in plan order.
std::vector<MeshPair> owned_pairs(const MeshPlan& plan, std::size_t self);

// The plan's hosts that serve metrics as Prometheus' HTTP service discovery document: one target
// group per host, labelled `tavrolin_host` with its plan name.
std::string mesh_targets_json(const MeshPlan& plan);

}  // namespace tavrolin::app
