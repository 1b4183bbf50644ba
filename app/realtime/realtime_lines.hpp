#pragma once
// The optional command that sets up a real-time probe beside a test, on a connection that stays
// open while the probe runs (its client is running a test all that time):
//
//   "REALTIME call\n"            -> "REALTIME 0123456789abcdef\n"   the profile; the test's token
//   ... datagrams both ways on UDP 15201, each carrying the token ...
//   "DONE {idle} {upload} {download} {both}\n"
//                                -> "FIGURES {period} ... \n"
//       the client's datagrams sent per period; the server answers, per period in that order,
//       what it sent and what it received of the client's: sent received lost duplicates
//       reordered max_burst loss_runs late jitter_us pdv_p50_us pdv_p95_us pdv_p99_us ("-" for a
//       figure it cannot know).
//
// A copy that does not know REALTIME treats it as any unknown command: no reply, closed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/realtime/realtime_packet.hpp"
#include "app/realtime/stream_figures.hpp"

namespace tavrolin::app {

inline constexpr std::string_view REALTIME_COMMAND = "REALTIME";

using PeriodCounts = std::array<std::uint32_t, REALTIME_PERIOD_COUNT>;

// What the server did per period: its own datagrams sent and the client's as received.
struct ServerPeriods {
    PeriodCounts sent{};
    std::array<StreamFigures, REALTIME_PERIOD_COUNT> received{};
    bool operator==(const ServerPeriods&) const = default;
};

std::string realtime_request(std::string_view profile);
// The profile of a trimmed REALTIME command line; none when it is not one or names no profile.
std::optional<RealtimeProfile> parse_realtime_request(std::string_view command);

std::string realtime_reply(std::uint64_t token);
std::optional<std::uint64_t> parse_realtime_reply(std::string_view line);

std::string done_request(const PeriodCounts& sent);
std::optional<PeriodCounts> parse_done_request(std::string_view line);

std::string figures_reply(const ServerPeriods& periods);
std::optional<ServerPeriods> parse_figures_reply(std::string_view line);

}  // namespace tavrolin::app
