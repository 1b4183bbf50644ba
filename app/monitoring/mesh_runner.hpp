#pragma once
// Follows a fleet's plan inside `serve`: reads it at start and every few minutes (or at once when
// asked), finds this machine in it, and runs the pairs this machine owns, each in its window, one
// at a time. A peer in another test answers busy and is asked again after a random back-off inside
// the window; a run that cannot start before its window closes is counted as missed. Every test is
// stored in the history like any other; its figures go to the metrics under the plan's names.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/lib/app_handle.hpp"
#include "app/monitoring/mesh_hold.hpp"
#include "app/monitoring/mesh_plan.hpp"
#include "app/monitoring/monitor_metrics.hpp"
#include "core/server_activity.hpp"

namespace tavrolin::app {

inline constexpr std::chrono::minutes PLAN_REFRESH{5};

struct MeshSettings {
    std::string where;                  // a file or an http(s) URL
    std::filesystem::path kept_copy;    // the last good plan, for a start without its server
    std::chrono::seconds refresh = PLAN_REFRESH;
};

// What the metrics endpoint shows of the plan being followed. Thread-safe.
class MeshView {
public:
    void show(const MeshPlan& plan);
    std::string targets_json() const;  // "[]" before any plan

private:
    mutable std::mutex mutex_;
    std::string targets_ = "[]\n";
};

// Makes the runner read its plan again now (SIGHUP). Lives on the runner's executor.
class MeshReload {
public:
    explicit MeshReload(boost::asio::any_io_executor executor) : executor_(executor), wake_(executor) {}
    boost::asio::any_io_executor executor() const { return executor_; }
    // From any thread.
    void request();

private:
    friend class MeshFollower;
    boost::asio::any_io_executor executor_;
    boost::asio::steady_timer wake_;  // the runner's wait; cancelled to wake it
    bool asked_ = false;
};

// Runs until the runtime stops, on `reload`'s executor. `server` and `metrics` must outlive it; the
// state's `db_path` must hold an initialised history.
boost::asio::awaitable<void> run_mesh(AppHandle app, MeshSettings settings, const core::ServerActivity& server,
                                      MonitorMetrics& metrics, std::shared_ptr<MeshHolds> holds,
                                      std::shared_ptr<MeshView> view, std::shared_ptr<MeshReload> reload);

}  // namespace tavrolin::app
