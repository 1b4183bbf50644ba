#pragma once
// Follows a schedule inside `serve`: after a random first wait, one test per peer in turn, a round
// every interval. A run never overlaps another test on this machine: while one runs here (from any
// face sharing this history) or the server is busy with a peer's UPLOAD or DOWNLOAD, the run waits
// and tries again rather than measure a shared link. Every finished run is stored in the history
// like any other result; a failure is logged with its error and counted.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "app/lib/app_handle.hpp"
#include "app/monitoring/monitor_metrics.hpp"
#include "app/monitoring/schedule.hpp"
#include "core/server_activity.hpp"

namespace tavrolin::app {

struct ScheduleWaits {
    std::chrono::milliseconds first_round{0};
    std::chrono::milliseconds postpone_retry{std::chrono::seconds(5)};
};

// Runs until the runtime stops. `server` and `metrics` must outlive it; the state's `db_path` must
// hold an initialised history.
boost::asio::awaitable<void> run_schedule(AppHandle app, Schedule schedule, const core::ServerActivity& server,
                                          MonitorMetrics& metrics, ScheduleWaits waits);

}  // namespace tavrolin::app
