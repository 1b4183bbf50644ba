#pragma once
// The client side of the test protocol: probing a peer, opening a command connection, and the
// upload and download phases with their parallel streams and live progress.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/client_limits.hpp"
#include "app/events.hpp"
#include "app/lib/app_handle.hpp"
#include "app/records.hpp"
#include "app/lib/run_on.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// --- probe and command connection ----------------------------------------------------------------

// Asks the peer's HELLO. Never fails: any problem, or no reply within the probe limit, gives nothing.
boost::asio::awaitable<std::optional<PeerCaps>> probe_peer(std::string ip, std::uint16_t port);
boost::asio::awaitable<std::optional<PeerCaps>> probe_peer(std::string ip, std::uint16_t port,
                                                           ClientLimits limits);

// The peer's version and capability tokens from a HELLO reply line, or nothing.
std::optional<PeerCaps> parse_hello(std::string_view line);

// Connects, sends `command` (a whole line) and checks the 6 bytes of READY. Nothing after READY is
// read. Errors are labelled with `label` ("Upload", "Download").
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_and_send_cmd(
    std::string ip, std::uint16_t port, std::string command, std::string label, ClientLimits limits = {});

// --- throughput phases ---------------------------------------------------------------------------

inline constexpr std::uint32_t MAX_STREAMS = 16;

// Parallel streams per phase: 0 means one, more than MAX_STREAMS means MAX_STREAMS.
std::uint32_t clamp_streams(std::uint32_t streams);

struct PhaseResult {
    double mbps;
    std::uint64_t bytes;
    std::uint64_t elapsed_ms;
};

// Upload phase; the rate is taken over the measured phase time.
boost::asio::awaitable<Result<PhaseResult>> run_upload_test(AppHandle app, std::string ip, std::uint16_t port,
                                                            std::uint64_t duration_secs, std::uint32_t streams);
// Download phase; the rate is taken over the nominal duration. Samples continue the time axis
// from `elapsed_offset_ms` (the upload phase's length).
boost::asio::awaitable<Result<PhaseResult>> run_download_test(AppHandle app, std::string ip, std::uint16_t port,
                                                              std::uint64_t duration_secs, std::uint32_t streams,
                                                              std::uint64_t elapsed_offset_ms);

// Megabits per second (10^6 bits) for `bytes` moved in `seconds`; 0 when no time passed.
double mbps(std::uint64_t bytes, double seconds);

// What the streams and the reporter of one phase share, and nothing else.
struct PhaseShared {
    alignas(64) std::atomic<std::uint64_t> bytes{0};
    alignas(64) std::atomic<bool> stop{false};
};

// One stream: its byte count, or an error text.
using StreamFunction = boost::asio::awaitable<Result<std::uint64_t>> (*)(
    std::string ip, std::uint16_t port, std::uint64_t duration_secs, std::shared_ptr<PhaseShared> shared,
    ClientLimits limits);

boost::asio::awaitable<Result<std::uint64_t>> upload_stream(std::string ip, std::uint16_t port,
                                                            std::uint64_t duration_secs,
                                                            std::shared_ptr<PhaseShared> shared,
                                                            ClientLimits limits);
boost::asio::awaitable<Result<std::uint64_t>> download_stream(std::string ip, std::uint16_t port,
                                                              std::uint64_t duration_secs,
                                                              std::shared_ptr<PhaseShared> shared,
                                                              ClientLimits limits);

struct SpeedTestRun {
    std::string phase;              // "upload" or "download"
    std::string ip;
    std::uint16_t port = 0;
    std::uint64_t duration_secs = 0;
    std::uint32_t streams = 1;      // clamped by the driver
    std::uint64_t elapsed_offset_ms = 0;
    StreamFunction stream = nullptr;
    ClientLimits limits{};
};

struct PhaseTotals {
    std::uint64_t bytes = 0;
    std::uint64_t elapsed_ms = 0;   // measured from the phase start to the reporter's end
};

// The phase driver shared by both directions: streams on the runtime's lanes, events to `app.events`.
boost::asio::awaitable<Result<PhaseTotals>> run_speed_test(AppHandle app, SpeedTestRun run);

// One stream of a phase on its lane, started by join_streams.
using StreamTask = decltype(spawn_deferred(std::declval<boost::asio::any_io_executor>(),
                                           std::declval<boost::asio::awaitable<Result<std::uint64_t>>>()));

// The reporter of a phase on `executor`, started when the phase's streams are: samples the shared
// counter every 100 ms and emits smoothed rates once the first second passed; ends at `limit_ms`
// after `phase_start` or when the stop flag is seen.
using ReporterTask = decltype(boost::asio::co_spawn(std::declval<boost::asio::any_io_executor>(),
                                                    std::declval<boost::asio::awaitable<void>>(),
                                                    boost::asio::deferred));
ReporterTask spawn_reporter(const boost::asio::any_io_executor& executor, EventSink& events,
                            std::shared_ptr<PhaseShared> shared, std::string phase,
                            std::chrono::steady_clock::time_point phase_start, std::uint64_t limit_ms,
                            std::uint64_t elapsed_offset_ms);

// The reporter's smoothing: the first rate after a silence (smoothed exactly 0) is taken as it is.
double smooth_rate(double smoothed, double instantaneous);

struct JoinResult {
    std::uint64_t total_bytes = 0;
    std::uint32_t succeeded = 0;
    std::optional<std::string> last_error;
};

// Starts every stream at once and waits for all of them; the results are taken in start order, so
// the error of the last failing stream survives.
boost::asio::awaitable<JoinResult> join_streams(std::vector<StreamTask> streams);

struct UploadResultLine {
    std::uint64_t bytes;
    std::uint64_t millis;
};

// The server's "RESULT bytes millis" line, or nothing.
std::optional<UploadResultLine> parse_upload_result(std::string_view line);

}  // namespace tavrolin::app
