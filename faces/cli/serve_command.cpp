// `tavrolin serve`: the test server without a window, for machines that only answer tests. It may
// also test chosen peers on a schedule, follow a fleet's plan, and serve metrics for a monitoring
// system.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <random>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>

#include "faces/cli/history_file.hpp"
#include "faces/cli/subcommands.hpp"
#include "faces/web/browser_test/browser_test_server.hpp"
#include "faces/web/metrics_endpoint.hpp"
#include "app/browser_test/browser_test_urls.hpp"
#include "app/discovery/discovery.hpp"
#include "app/iperf3/iperf3_counters.hpp"
#include "app/lib/paths.hpp"
#include "app/lib/app_state.hpp"
#include "app/lib/runtime.hpp"
#include "app/monitoring/mesh_hold.hpp"
#include "app/monitoring/mesh_runner.hpp"
#include "app/monitoring/mesh_source.hpp"
#include "app/monitoring/plan_download.hpp"
#include "app/monitoring/monitor_metrics.hpp"
#include "app/monitoring/schedule_runner.hpp"
#include "app/monitoring/serve_config.hpp"
#include "app/records/events.hpp"
#include "app/startup/server_task.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace {

// Holds what the parser wrote for `serve`. A value alone cannot tell "left out" from "typed as 0",
// so each option also keeps its CLI::Option pointer, whose count() answers that. The zeros and
// empty strings here are placeholders, not the defaults named in the help texts; if_given drops
// them when the option was absent.
struct ServeOptions {
    std::string config_file;
    std::vector<std::string> peers;
    std::string interval;
    std::uint64_t duration_secs = 0;
    std::uint32_t streams = 0;
    std::string metrics;
    bool no_browser_test = false;
    std::string mesh;
    bool both = false;
    bool no_iperf3 = false;
    std::uint16_t iperf3_port = 0;
    // Set once the options exist: which of them the command line gave.
    CLI::Option* given_config = nullptr;
    CLI::Option* given_peers = nullptr;
    CLI::Option* given_interval = nullptr;
    CLI::Option* given_duration = nullptr;
    CLI::Option* given_streams = nullptr;
    CLI::Option* given_metrics = nullptr;
    CLI::Option* given_no_browser_test = nullptr;
    CLI::Option* given_mesh = nullptr;
    CLI::Option* given_both = nullptr;
    CLI::Option* given_no_iperf3 = nullptr;
    CLI::Option* given_iperf3_port = nullptr;
};

// Turns an absent option into nullopt rather than its placeholder: without --time the duration
// becomes nullopt, while an explicit "--time 0" is passed on as 0. count() is the number of times
// the option was parsed, so this may run only after parsing.
template <class T>
std::optional<T> if_given(const CLI::Option* option, const T& value) {
    return option->count() > 0 ? std::optional<T>(value) : std::nullopt;
}

// ServeConfig is filled by position, so the order here must follow the order of its fields. The
// two --no- switches are stored inverted, as false for "off", and the switches become nullopt when
// absent, so the command line can turn the browser test or iperf3 off but has no way to say "on".
// --config is not among these values; it goes to load_serve_settings on its own.
ServeConfig command_line_config(const ServeOptions& options) {
    return ServeConfig{if_given(options.given_peers, options.peers), if_given(options.given_interval, options.interval),
                       if_given(options.given_duration, options.duration_secs),
                       if_given(options.given_streams, options.streams), if_given(options.given_metrics, options.metrics),
                       options.given_no_browser_test->count() > 0 ? std::optional(false) : std::nullopt,
                       if_given(options.given_mesh, options.mesh),
                       options.given_both->count() > 0 ? std::optional(true) : std::nullopt,
                       options.given_no_iperf3->count() > 0 ? std::optional(false) : std::nullopt,
                       if_given(options.given_iperf3_port, options.iperf3_port)};
}

std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
           std::to_string(endpoint.port());
}

// Empty without a schedule, so MonitorMetrics then starts with no scheduled peer.
std::vector<std::string> peer_labels(const ServeSettings& settings) {
    std::vector<std::string> labels;
    if (settings.schedule)
        for (const auto& peer : settings.schedule->peers) labels.push_back(peer.label);
    return labels;
}

// Draws a fraction from 0 up to but not including 1, newly seeded on each call, and leaves it to
// first_spread to turn that into a wait for the given interval.
std::chrono::milliseconds random_first_spread(std::chrono::seconds interval) {
    std::random_device seed;
    std::mt19937_64 draw(seed());
    return first_spread(interval, std::uniform_real_distribution<double>(0.0, 1.0)(draw));
}

// The browser test and the iperf3 server take the machine's test lock, which lives beside the
// history: a serve without a schedule still needs to know where that is.
Result<void> place_test_lock(AppState& state) {
    // A path already set by the schedule or mesh branch of serve_until_stopped is kept. Both the
    // browser test and iperf3 call this, and the second call returns here when the first one
    // succeeded.
    if (!state.db_path.copy().empty()) return ok();
    auto path = prepare_database_path();
    if (!path) return fail(path.error());
    state.db_path.set(*path);
    return ok();
}

// Without a data directory the browser test stays off.
void prepare_browser_test(AppState& state, bool wanted) {
    if (wanted) {
        if (auto placed = place_test_lock(state); !placed) {
            module_logger("app")->warn("Browser test off: {}", placed.error());
            wanted = false;
        }
    }
    // Stores the outcome, not the request: after a failed lock this is false although the settings
    // asked for the browser test.
    state.browser_test_enabled.store(wanted);
    if (!wanted) return;
    for (const auto& url : browser_test_urls()) module_logger("app")->info("Browser test: {}", url);
}

// A fleet's part of serve: the holds its peers ask for, the plan the metrics endpoint shows, and
// SIGHUP to read the plan again at once.
struct Fleet {
    // Stays null until serve_until_stopped fills it, since the holds need the database path and
    // the server's activity.
    std::shared_ptr<MeshHolds> holds;
    std::shared_ptr<MeshView> view = std::make_shared<MeshView>();
    // Also null at first: it is built on the runtime's executor.
    std::shared_ptr<MeshReload> reload;
};

// One async_wait answers a single signal, so the handler arms the next wait itself; without that
// only the first SIGHUP would be noticed. An error code, as after a cancel, ends the chain. The
// signal set is captured by reference and must outlive the wait, while the reload object is
// shared.
void reload_on_hangup(boost::asio::signal_set& hangup, std::shared_ptr<MeshReload> reload) {
    hangup.async_wait([&hangup, reload](boost::system::error_code ec, int) {
        if (ec) return;
        module_logger("mesh")->info("SIGHUP: reading the mesh plan again");
        reload->request();
        reload_on_hangup(hangup, reload);
    });
}

// Sets everything up on the calling thread, starts the work on the runtime, then blocks until a
// signal or a failed server ends it. The coroutines and callbacks use these locals by reference or
// pointer, so the locals must stay alive until runtime.stop() has been called. Returns 0 after a
// signal and 1 when the history, the metrics endpoint or the server could not start.
int serve_until_stopped(const ServeSettings& settings) {
    AppState state;
    if (settings.schedule || settings.mesh) {
        // Scheduled and mesh runs store their results like any test, and a fleet's holds take the
        // test lock beside the history: it must be ready before either runs.
        auto db_path = open_history_database();
        if (!db_path) {
            std::fprintf(stderr, "%s\n", db_path.error().c_str());
            return 1;
        }
        state.db_path.set(*db_path);
    }
    prepare_browser_test(state, settings.browser_test);
    // Unlike the browser test, iperf3 stays on when the lock cannot be placed; the failure is only
    // logged.
    if (settings.iperf3)
        if (auto placed = place_test_lock(state); !placed)
            module_logger("iperf3")->warn("iperf3 tests run without the machine's test lock: {}", placed.error());
    NullEventSink events;  // peers show in the discovery log; nobody else is listening
    core::ServerActivity activity;
    iperf3::Iperf3Counters iperf3_counters;
    shell::BrowserTestHost browser_test(state);
    MonitorMetrics metrics(peer_labels(settings), activity, &browser_test.counters, &iperf3_counters);
    Runtime runtime;
    // Engaged exactly when a mesh plan is configured, so the later checks of `fleet` also guard
    // the use of settings.mesh.
    std::optional<Fleet> fleet;
    if (settings.mesh) {
        fleet.emplace();
        // Takes a copy of the path, so it has to come after the history has been opened and
        // db_path set above.
        fleet->holds = std::make_shared<MeshHolds>(state.db_path.copy(), activity);
        fleet->reload = std::make_shared<MeshReload>(runtime.executor());
    }
    std::atomic<int> exit_code = 0;
    std::promise<void> stopped;

    if (settings.metrics) {
        // Left as an empty function without a fleet. With one, the lambda shares ownership of the
        // view, so it does not depend on `fleet` itself.
        std::function<std::string()> mesh_targets;
        if (fleet) mesh_targets = [view = fleet->view] { return view->targets_json(); };
        auto bound = shell::start_metrics_endpoint(runtime, *settings.metrics, [&metrics] { return metrics.render(); },
                                                   std::move(mesh_targets));
        // A metrics address that cannot be bound ends serve instead of leaving it running
        // unmonitored. The runtime exists by now, so it is stopped before returning.
        if (!bound) {
            std::fprintf(stderr, "%s\n", bound.error().c_str());
            runtime.stop();
            return 1;
        }
        module_logger("app")->info("Metrics served at http://{}/metrics", endpoint_text(*bound));
    }

    boost::asio::signal_set signals(runtime.executor(), SIGINT, SIGTERM);
    // The handler ignores its error code on purpose of the flow below: SIGINT, SIGTERM and
    // signals.cancel() all arrive here and all mean "stop". It is armed once and so sets the
    // promise once; arming it again would make a second set_value throw.
    signals.async_wait([&](auto, int) { stopped.set_value(); });

    auto hooks = shell::browser_test_hooks(browser_test);
    // The browser test's hooks are moved into the mesh hooks, so the server task still receives a
    // single set.
    if (fleet) hooks = mesh_hold_hooks(fleet->holds, std::move(hooks));
    // The set starts empty and gets SIGHUP only with a fleet. Otherwise the signal keeps its usual
    // effect, which by default ends the process.
    boost::asio::signal_set hangup(runtime.executor());
    if (fleet) {
        hangup.add(SIGHUP);
        reload_on_hangup(hangup, fleet->reload);
    }
    const Iperf3Service iperf3{settings.iperf3, settings.iperf3_port, &state, &iperf3_counters};
    boost::asio::co_spawn(runtime.executor(), run_server_task(core::SERVER_PORT, runtime.lanes(), &activity,
                                                         std::move(hooks), iperf3),
                          [&](std::exception_ptr) {
                              // The server only ends when it could not bind: nothing left to serve.
                              exit_code = 1;
                              // Completes the pending signal wait with an error, which fulfils the
                              // promise and wakes the main thread. The exit code is stored first,
                              // so the return below reads 1.
                              signals.cancel();
                          });
    const AppHandle app{state, events, runtime};
    start_discovery(app);
    if (settings.schedule) {
        // Only a schedule draws this first wait; it is handed to run_schedule together with the
        // scheduled peers.
        const ScheduleWaits waits{random_first_spread(settings.schedule->interval)};
        boost::asio::co_spawn(runtime.executor(), run_schedule(app, *settings.schedule, activity, metrics, waits),
                              boost::asio::detached);
    }
    if (fleet) {
        // The kept plan lies in the same directory as the history database. The path is known here
        // because a configured mesh made the history open at the start.
        const auto data_dir = std::filesystem::path(state.db_path.copy()).parent_path();
        MeshSettings mesh{*settings.mesh, data_dir / KEPT_PLAN_FILE_NAME};
        // Started on the executor that MeshReload provides, not directly on the runtime's. The
        // holds, view and reload are passed as shared pointers, so the coroutine holds its own
        // references.
        boost::asio::co_spawn(fleet->reload->executor(),
                              run_mesh(app, std::move(mesh), activity, metrics, fleet->holds, fleet->view, fleet->reload),
                              boost::asio::detached);
    }
    // The main thread does nothing more until the promise is set; the work runs on the runtime
    // meanwhile.
    stopped.get_future().wait();
    runtime.stop();
    return exit_code;
}

// Settings that cannot be loaded give exit status 2, before anything has been opened or started;
// failures after that give 1.
int run_serve_command(const ServeOptions& options) {
    std::optional<std::filesystem::path> config_file;
    if (options.given_config->count() > 0) config_file = options.config_file;
    auto settings = load_serve_settings(config_file, command_line_config(options));
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().c_str());
        return 2;
    }
    return serve_until_stopped(*settings);
}

}  // namespace

// Parsing happens after this function has returned, so the options live in a shared_ptr that the
// callback keeps, and the parser writes into them through the references bound here. `exit_code`
// is captured by reference and must outlive the parse.
void add_serve_command(CLI::App& cli, int& exit_code) {
    auto options = std::make_shared<ServeOptions>();
    auto* command = cli.add_subcommand("serve", "Run the test server (and announce it) until stopped");
    options->given_config =
        command->add_option("--config", options->config_file, "JSON file with the schedule and metrics settings");
    options->given_peers = command->add_option(
        "--peer", options->peers,
        "Test this peer on a schedule: ADDRESS, ADDRESS:PORT, [IPv6]:PORT or name:ANNOUNCED-NAME (repeatable)");
    options->given_interval = command->add_option(
        "--interval", options->interval, "Time between scheduled rounds: seconds, or e.g. 90s, 30m, 2h (default 30m)");
    options->given_duration =
        command->add_option("-t,--time", options->duration_secs, "Seconds per direction of a scheduled test (default 10)");
    options->given_streams =
        command->add_option("-P,--parallel", options->streams, "Parallel streams of a scheduled test (default 1)");
    options->given_metrics =
        command->add_option("--metrics", options->metrics, "Serve Prometheus metrics at http://ADDRESS:PORT/metrics");
    options->given_both =
        command->add_flag("--both", options->both, "Scheduled tests also run both directions at once");
    options->given_no_browser_test = command->add_flag(
        "--no-browser-test", options->no_browser_test, "Do not let other devices test this computer from a browser");
    options->given_mesh = command->add_option(
        "--mesh", options->mesh,
        "Follow a fleet's plan: a JSON file or an http(s) URL, read again every 5 minutes and on SIGHUP");
    options->given_no_iperf3 =
        command->add_flag("--no-iperf3", options->no_iperf3, "Do not answer iperf3 clients");
    // The range check refuses 0 and anything above 65535 while parsing, so a port given here is
    // usable as it stands.
    options->given_iperf3_port = command->add_option("--iperf3-port", options->iperf3_port,
                                                     "Answer iperf3 clients on this TCP and UDP port (default 5201)")
                                     ->check(CLI::Range(1, 65535));
    command->callback([options, &exit_code] { exit_code = run_serve_command(*options); });

    // serve's plan fetcher (plan_download.hpp), started by serve itself: no help lists it.
    auto* fetcher = cli.add_subcommand(PLAN_FETCH_COMMAND, "");
    // CLI11 leaves a subcommand with an empty group name out of the help but still parses it.
    fetcher->group("");
    fetcher->callback([&exit_code] { exit_code = run_plan_fetcher(STDIN_FILENO, STDOUT_FILENO); });
}

}  // namespace tavrolin::app
