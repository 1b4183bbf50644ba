#include "app/startup/setup.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/browser_test/browser_test_setting.hpp"
#include "app/lib/paths.hpp"
#include "app/startup/server_task.hpp"
#include "core/protocol.hpp"

#include "app/history/storage.hpp"
#include "app/discovery/discovery.hpp"

namespace tavrolin::app {

Result<void> run_setup(AppHandle app, core::ServerHooks hooks) {
    auto db_path = prepare_database_path();
    if (!db_path) return fail(db_path.error());
    app.state.db_path.set(*db_path);

    if (auto initialised = init_db(*db_path); !initialised)
        return fail("Failed to initialise database: " + initialised.error());
    app.state.browser_test_enabled.store(read_browser_test_enabled(browser_test_setting_path(*db_path)));

    boost::asio::co_spawn(app.runtime.executor(), run_server_task(core::SERVER_PORT, app.runtime.lanes(), nullptr, std::move(hooks)),
                          boost::asio::detached);
    start_discovery(app);
    return ok();
}

}  // namespace tavrolin::app
