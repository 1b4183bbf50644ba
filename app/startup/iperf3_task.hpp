#pragma once
// Starts the iperf3 server beside the test server, sharing its admission, and ties it to this
// machine's one-test-at-a-time rule.

#include <cstdint>
#include <memory>

#include "app/iperf3/iperf3_counters.hpp"
#include "app/iperf3/wire.hpp"
#include "app/lib/app_state.hpp"
#include "core/admission.hpp"
#include "core/io_lanes.hpp"

namespace tavrolin::app {

struct Iperf3Service {
    bool enabled = false;
    std::uint16_t port = iperf3::DEFAULT_PORT;
    // Where the test lock lives (beside the history) and the user's switch; must outlive the server.
    const AppState* state = nullptr;
    iperf3::Iperf3Counters* counters = nullptr;  // must outlive the server when given
};

// Binds the iperf3 port and serves it on one lane of `lanes`, detached. A port that cannot be
// bound is one warning and no iperf3 server; the rest of the program goes on.
void start_iperf3_server(const Iperf3Service& service, const std::shared_ptr<core::Admission>& admission,
                         core::IoLanes& lanes);

}  // namespace tavrolin::app
