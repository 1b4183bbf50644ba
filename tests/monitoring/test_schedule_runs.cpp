// The schedule against a real server on loopback: a run waits while this machine is busy with
// another test (its own or one it serves) and goes ahead once it is free; a failed run is logged
// and counted; each finished run lands in the history.

#include <chrono>
#include <functional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "app/client/test_lock.hpp"
#include "app/history/storage.hpp"
#include "app/lib/runtime.hpp"
#include "app/monitoring/monitor_metrics.hpp"
#include "app/monitoring/schedule_runner.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;

// Waits for a condition that the schedule brings about; the limit only ends a test that hangs.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A machine that runs `serve` with a schedule: its own history, server activity and metrics.
struct ScheduledMachine {
    TempDir dir;
    std::string db_path = (dir.path() / "tavrolin.db").string();
    core::ServerActivity activity;
    app::AppState state;
    RecordingSink events;
    std::unique_ptr<app::MonitorMetrics> metrics;
    app::Runtime runtime{2};

    ScheduledMachine() {
        EXPECT_TRUE(app::init_db(db_path));
        state.db_path.set(db_path);
    }
    ~ScheduledMachine() { runtime.stop(); }

    // One round against `peer_text` now; the next would come an hour later.
    std::string start_schedule(const std::string& peer_text) {
        auto peer = app::parse_schedule_peer(peer_text);
        EXPECT_TRUE(peer);
        app::Schedule schedule{{*peer}, 1h, 1, 1};
        metrics = std::make_unique<app::MonitorMetrics>(std::vector<std::string>{peer->label}, activity);
        const app::ScheduleWaits waits{0ms, 20ms};
        boost::asio::co_spawn(runtime.executor(),
                              app::run_schedule(app::AppHandle{state, events, runtime}, schedule, activity, *metrics, waits),
                              boost::asio::detached);
        return peer->label;
    }

    std::size_t stored_results() const { return app::get_all_results(db_path)->size(); }

    bool metrics_show(const std::string& line) const {
        return metrics->render().find("\n" + line + "\n") != std::string::npos;
    }
};

struct Busy {
    const char* what;
    // Makes the machine busy; answers how to free it.
    std::function<std::function<void()>(ScheduledMachine&)> occupy;
    std::string reason;
};

TEST(ScheduleRuns, ARunWaitsWhileTheMachineIsBusyAndGoesAheadOnceItIsFree) {
    LoopbackServer server;
    const std::vector<Busy> cases{
        {"a test of its own",
         [](ScheduledMachine& machine) {
             auto lock = std::make_shared<app::TestLock>(*app::take_test_lock(machine.db_path));
             return [lock] { *lock = app::TestLock(-1); };
         },
         "Another test is already running"},
        {"a transfer it serves",
         [](ScheduledMachine& machine) {
             machine.activity.transfers_running = 1;
             return [&machine] { machine.activity.transfers_running = 0; };
         },
         "this machine is serving a test"},
    };
    for (const auto& busy : cases) {
        SCOPED_TRACE(busy.what);
        LogCapture log("schedule");
        ScheduledMachine machine;
        const auto free_machine = busy.occupy(machine);
        const auto peer = machine.start_schedule("127.0.0.1:" + std::to_string(server.port()));

        ASSERT_TRUE(eventually([&] { return log.contains("info Scheduled test of " + peer + " postponed: " + busy.reason); }));
        EXPECT_EQ(machine.stored_results(), 0u);
        EXPECT_TRUE(machine.metrics_show("tavrolin_peer_runs_total{peer=\"" + peer + "\"} 0"));

        free_machine();
        ASSERT_TRUE(eventually([&] { return machine.stored_results() == 1; }));
        EXPECT_EQ(app::get_all_results(machine.db_path)->front().remote_ip, "127.0.0.1");
        EXPECT_TRUE(eventually([&] { return machine.metrics_show("tavrolin_peer_runs_total{peer=\"" + peer + "\"} 1"); }));
        EXPECT_TRUE(machine.metrics_show("tavrolin_peer_failures_total{peer=\"" + peer + "\"} 0"));
    }
}

TEST(ScheduleRuns, AFailedRunIsLoggedWithItsErrorCountedAndNotStored) {
    LogCapture log("schedule");
    ScheduledMachine machine;
    // Port 1 on loopback: nothing listens there, the connection is refused at once.
    const auto peer = machine.start_schedule("127.0.0.1:1");
    ASSERT_TRUE(eventually([&] { return machine.metrics_show("tavrolin_peer_failures_total{peer=\"" + peer + "\"} 1"); }));
    EXPECT_TRUE(machine.metrics_show("tavrolin_peer_runs_total{peer=\"" + peer + "\"} 1"));
    EXPECT_TRUE(log.contains("warning Scheduled test of 127.0.0.1:1 failed: Latency connect failed: Connection refused"));
    EXPECT_EQ(machine.stored_results(), 0u);
    EXPECT_EQ(machine.metrics->render().find("tavrolin_peer_last_success_timestamp_seconds{"), std::string::npos);
}

}  // namespace
}  // namespace tavrolin::testing
