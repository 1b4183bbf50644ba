#include "app/startup/iperf3_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/client/test_lock.hpp"
#include "app/iperf3/iperf3_server.hpp"
#include "core/log.hpp"

namespace tavrolin::app {
namespace {

// The machine is busy while it serves a test's streams (any listener's) or while anything holds
// its test lock: a test run from here, a browser test, a scheduled or fleet run. The lock is held
// for the iperf3 test in turn, so none of those starts while it runs.
iperf3::MachineHold take_machine(core::Admission& admission, const AppState* state) {
    if (admission.runs_any_test()) return nullptr;
    const auto db_path = state ? state->db_path.copy() : std::string();
    if (db_path.empty()) return std::make_shared<int>(0);  // no data directory: nothing else can run a test
    auto lock = take_test_lock(db_path);
    if (!lock) return nullptr;
    return std::make_shared<TestLock>(std::move(*lock));
}

}  // namespace

void start_iperf3_server(const Iperf3Service& service, const std::shared_ptr<core::Admission>& admission,
                         core::IoLanes& lanes) {
    if (!service.enabled) return;
    const auto lane = lanes.next();
    auto bound = iperf3::bind_iperf3_listeners(lane, service.port);
    if (!bound) {
        module_logger("iperf3")->warn("iperf3 server off: port {} cannot be bound ({})", service.port, bound.error());
        return;
    }
    if (bound->udp_error)
        module_logger("iperf3")->warn("iperf3 server answers TCP only: UDP port {} cannot be bound ({})", service.port,
                                      *bound->udp_error);
    module_logger("iperf3")->info("iperf3 server listening on port {}", service.port);
    iperf3::Iperf3ServerSetup setup;
    setup.admission = admission;
    setup.counters = service.counters;
    setup.take_machine = [admission, state = service.state] { return take_machine(*admission, state); };
    if (const auto* state = service.state) setup.answering = [state] { return state->iperf3_enabled.load(); };
    boost::asio::co_spawn(lane, iperf3::serve_iperf3(std::move(bound->listeners), std::move(setup)),
                          boost::asio::detached);
}

}  // namespace tavrolin::app
