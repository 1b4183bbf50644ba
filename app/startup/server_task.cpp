#include "app/startup/server_task.hpp"

#include "app/context/context_server_hooks.hpp"
#include "app/realtime/realtime_server.hpp"
#include "core/log.hpp"
#include "core/server.hpp"

namespace tavrolin::app {

boost::asio::awaitable<void> run_server_task(std::uint16_t port, core::IoLanes& lanes,
                                             core::ServerActivity* activity, core::ServerHooks hooks,
                                             Iperf3Service iperf3) {
    hooks = context_server_hooks(std::make_shared<SentStreams>(), std::move(hooks));
    // One admission for every listener of this machine: one neighbour's share and the slots count
    // across them, and a running test is known to all.
    const core::ServerLimits limits;
    auto admission = core::make_admission(limits);
    // The real-time probe's datagrams share the port number, on UDP; without them the server
    // still serves every test, only without the probe.
    auto realtime = start_realtime_server(lanes.next(), port, admission);
    if (realtime) hooks = realtime_server_hooks(*realtime, std::move(hooks));
    else module_logger("app")->warn("Real-time probe not offered: UDP port {}: {}", port, realtime.error());
    start_iperf3_server(iperf3, admission, lanes);
    auto result = co_await core::start_server(port, lanes, limits, activity, std::move(hooks), admission);
    if (!result) module_logger("app")->error("TCP server exited with error: {}", result.error());
}

}  // namespace tavrolin::app
