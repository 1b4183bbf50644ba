#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "app/startup/iperf3_task.hpp"
#include "core/io_lanes.hpp"
#include "core/server_activity.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::app {

// Runs the test server for the life of the process. Ends only when the port cannot be bound,
// after logging why; the rest of the program works on as a client. `activity`, when given, counts
// what is served and must outlive the task; `hooks` go to the server unchanged. The iperf3 server,
// when `iperf3` enables it, starts beside it under the same admission.
boost::asio::awaitable<void> run_server_task(std::uint16_t port, core::IoLanes& lanes,
                                             core::ServerActivity* activity = nullptr, core::ServerHooks hooks = {},
                                             Iperf3Service iperf3 = {});

}  // namespace tavrolin::app
