/*
 * Prepares the database and loads the stored switches, then launches the servers and discovery; a
 * failed database step returns before anything is launched.
 */
#include "app/startup/setup.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/lib/paths.hpp"
#include "app/lib/switch_setting.hpp"
#include "app/startup/server_task.hpp"
#include "core/protocol.hpp"

#include "app/history/storage.hpp"
#include "app/discovery/discovery.hpp"

namespace tavrolin::app {

Result<void> run_setup(AppHandle app, core::ServerHooks hooks, std::uint16_t iperf3_port) {
    auto db_path = prepare_database_path();
    if (!db_path) return fail(db_path.error());
    // Must be set before the server starts: the iperf3 side takes the test lock through this path
    // and goes without the lock while it is empty.
    app.state.db_path.set(*db_path);

    if (auto initialised = init_db(*db_path); !initialised)
        return fail("Failed to initialise database: " + initialised.error());
    app.state.browser_test_enabled.store(read_switch_setting(switch_setting_path(*db_path, BROWSER_TEST_SETTING_FILE)));
    app.state.iperf3_enabled.store(read_switch_setting(switch_setting_path(*db_path, IPERF3_SETTING_FILE)));

    // The iperf3 port is held even while the switch is off, so switching it on answers at once.
    const Iperf3Service iperf3{true, iperf3_port, &app.state, nullptr};
    // Detached, so success here means launched, not listening: a port that cannot be bound is only
    // logged by the task.
    boost::asio::co_spawn(app.runtime.executor(),
                          run_server_task(core::SERVER_PORT, app.runtime.lanes(), nullptr, std::move(hooks), iperf3),
                          boost::asio::detached);
    start_discovery(app);
    return ok();
}

}  // namespace tavrolin::app
