#include "app/startup/server_task.hpp"

#include "app/context/context_server_hooks.hpp"
#include "core/log.hpp"
#include "core/server.hpp"

namespace tavrolin::app {

boost::asio::awaitable<void> run_server_task(std::uint16_t port, core::IoLanes& lanes,
                                             core::ServerActivity* activity, core::ServerHooks hooks) {
    hooks = context_server_hooks(std::make_shared<SentStreams>(), std::move(hooks));
    auto result = co_await core::start_server(port, lanes, {}, activity, std::move(hooks));
    if (!result) module_logger("app")->error("TCP server exited with error: {}", result.error());
}

}  // namespace tavrolin::app
