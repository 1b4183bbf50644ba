#pragma once
// Round-trip times over one LATENCY exchange of 20 sequential pings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/client/client_limits.hpp"
#include "app/client/command_connection.hpp"
#include "app/lib/app_handle.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr std::uint32_t PING_COUNT = 20;

struct LatencyStats {
    double min_ms, avg_ms, max_ms, jitter_ms, loss_pct;
    double median_ms = 0;  // the idle reference of the figures under load
    std::optional<double> rpm = std::nullopt;  // round trips per minute of the answered pings
};

// Runs on the runtime's latency lane, whichever lane the caller is on; the caller resumes on its own.
boost::asio::awaitable<Result<LatencyStats>> run_latency_test(AppHandle app, std::string ip, std::uint16_t port,
                                                              ClientLimits limits = {});

// Connects, asks for `rounds` ping rounds and reads READY; no small-packet delay on the connection.
// Errors as the latency phase words them ("Latency connect failed: {}", "Expected READY, got: {}").
boost::asio::awaitable<Result<CommandConnection>> open_latency_exchange(std::string ip, std::uint16_t port,
                                                                        std::uint32_t rounds, ClientLimits limits);

// Reduces the answered round trips (ms, in sending order) of `sent` pings; nothing when none
// was answered.
std::optional<LatencyStats> summarize_round_trips(const std::vector<double>& round_trips_ms, std::uint32_t sent);

}  // namespace tavrolin::app
