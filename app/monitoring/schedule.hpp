#pragma once
// A schedule of tests that `serve` runs on its own: which peers, how often, how long and over how
// many streams. Pure rules only; the loop that follows a schedule lives in schedule_runner.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// A peer to test: an address known now, or a name that discovery resolves at each run, so a peer
// whose lease changed is still found.
struct SchedulePeer {
    std::string label;                           // how logs and metrics name it
    std::optional<std::string> announced_name;   // set: look it up among the discovered peers
    std::string address;                         // an IP literal when not by name
    std::uint16_t port = 0;
    bool operator==(const SchedulePeer&) const = default;
};

struct Schedule {
    std::vector<SchedulePeer> peers;
    std::chrono::seconds interval{0};
    std::uint64_t duration_secs = 0;  // per direction
    std::uint32_t streams = 0;
    bool both = false;   // each test also runs both directions at once
};

inline constexpr std::uint32_t MAX_SCHEDULE_STREAMS = 16;
// Beyond the two measured directions each test spends a few seconds on pings and connections.
inline constexpr std::chrono::seconds ROUND_OVERHEAD_PER_PEER{5};
inline constexpr std::chrono::seconds MAX_FIRST_SPREAD{60};
inline constexpr std::string_view NAME_PREFIX = "name:";

// "192.0.2.7", "192.0.2.7:15300", "[fe80::1]:15201", "fe80::1" or "name:studio-pc". Addresses
// must be IP literals; anything else is refused, naming the text.
Result<SchedulePeer> parse_schedule_peer(std::string_view text);

// "90", "90s", "30m" or "2h".
Result<std::chrono::seconds> parse_interval(std::string_view text);

// The throughput phases of one scheduled test: upload and download, and both at once when asked.
std::uint64_t phases_per_test(const Schedule& schedule);

// How long `tests` tests of `duration_secs` one after another take at most: every throughput
// phase (upload and download unless told otherwise) plus the overhead, each.
std::chrono::seconds round_length(std::size_t tests, std::uint64_t duration_secs, std::uint64_t phases = 2);

// How long one pass over every peer takes at most.
std::chrono::seconds round_length(const Schedule& schedule);

// Refuses a schedule without peers, with a duration or stream count out of range, or whose
// interval is shorter than one round (runs would pile up behind each other).
Result<void> check_schedule(const Schedule& schedule);

// The first round waits a random part of this, so hosts started together do not all test at once:
// a tenth of the interval, and never more than a minute.
std::chrono::milliseconds max_first_spread(std::chrono::seconds interval);

// The first round's wait for a draw `fraction` in [0, 1).
std::chrono::milliseconds first_spread(std::chrono::seconds interval, double fraction);

// Where a peer is right now: its address as written, or the address discovery last saw under its
// announced name.
struct PeerTarget {
    std::string ip;
    std::uint16_t port = 0;
    std::string name;
};
Result<PeerTarget> resolve_schedule_peer(const SchedulePeer& peer, const std::vector<Peer>& discovered);

}  // namespace tavrolin::app
