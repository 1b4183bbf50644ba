#pragma once
// The throughput phases: parallel streams spread over the runtime's lanes, one reporter, and the
// totals and rates of each phase.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/client/client_limits.hpp"
#include "app/client/streams.hpp"
#include "app/lib/app_handle.hpp"
#include "app/lib/run_on.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr std::uint32_t MAX_STREAMS = 16;

// Parallel streams per phase: 0 means one, more than MAX_STREAMS means MAX_STREAMS.
std::uint32_t clamp_streams(std::uint32_t streams);

struct PhaseResult {
    double mbps;
    std::uint64_t bytes;
    std::uint64_t elapsed_ms;
    // TCP's figures of the streams this end sent on (upload), none where it sent on none.
    std::optional<DirectionTcpFigures> sender_tcp = std::nullopt;
    // The source ports of the streams the peer sent on (download), for asking the peer its figures.
    std::vector<std::uint16_t> stream_ports = {};
};

// Upload phase; the rate is taken over the measured phase time. Its samples are named `phase` and
// placed at `elapsed_offset_ms` on the test's time axis.
boost::asio::awaitable<Result<PhaseResult>> run_upload_test(AppHandle app, std::string ip, std::uint16_t port,
                                                            std::uint64_t duration_secs, std::uint32_t streams,
                                                            std::string phase = "upload",
                                                            std::uint64_t elapsed_offset_ms = 0,
                                                            std::shared_ptr<StartGate> start_gate = nullptr);
// Download phase; the rate is taken over the nominal duration. Samples continue the time axis
// from `elapsed_offset_ms` (the upload phase's length).
boost::asio::awaitable<Result<PhaseResult>> run_download_test(AppHandle app, std::string ip, std::uint16_t port,
                                                              std::uint64_t duration_secs, std::uint32_t streams,
                                                              std::uint64_t elapsed_offset_ms,
                                                              std::string phase = "download",
                                                              std::shared_ptr<StartGate> start_gate = nullptr);

// Megabits per second (10^6 bits) for `bytes` moved in `seconds`; 0 when no time passed.
double mbps(std::uint64_t bytes, double seconds);

struct SpeedTestRun {
    std::string phase;              // "upload", "download", "both_upload" or "both_download"
    std::string ip;
    std::uint16_t port = 0;
    std::uint64_t duration_secs = 0;
    std::uint32_t streams = 1;      // clamped by the driver
    std::uint64_t elapsed_offset_ms = 0;
    StreamFunction stream = nullptr;
    ClientLimits limits{};
    // Upload streams wait at it before their payload, download streams arrive at it once answered.
    std::shared_ptr<StartGate> start_gate = nullptr;
};

struct PhaseTotals {
    std::uint64_t bytes = 0;
    std::uint64_t elapsed_ms = 0;   // measured from the phase start to the reporter's end
    std::vector<StreamTcpReadings> sender_readings = {};
    std::vector<std::uint16_t> stream_ports = {};
};

// The phase driver shared by both directions: streams on the runtime's lanes, events to `app.events`.
boost::asio::awaitable<Result<PhaseTotals>> run_speed_test(AppHandle app, SpeedTestRun run);

// One stream of a phase on its lane, started by join_streams.
using StreamTask = decltype(spawn_deferred(std::declval<boost::asio::any_io_executor>(),
                                           std::declval<boost::asio::awaitable<Result<std::uint64_t>>>()));

struct JoinResult {
    std::uint64_t total_bytes = 0;
    std::uint32_t succeeded = 0;
    std::optional<std::string> last_error;
};

// Starts every stream at once and waits for all of them; the results are taken in start order, so
// the error of the last failing stream survives.
boost::asio::awaitable<JoinResult> join_streams(std::vector<StreamTask> streams);

}  // namespace tavrolin::app
