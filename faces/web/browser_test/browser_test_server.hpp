#pragma once
// The browser test on the test server's port: a connection that opens with an HTTP request is
// handed here and gets the device page, the control connection of a run, and the run's download
// and upload streams. Nothing on this surface reaches a command, the history or the bridge.

#include <mutex>
#include <string>

#include "app/browser_test/browser_run.hpp"
#include "app/lib/app_state.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::app::shell {

// What the browser test keeps while the process runs; it must outlive the runtime's threads.
struct BrowserTestHost {
    explicit BrowserTestHost(AppState& state);
    AppState& state;
    BrowserRuns runs;
    BrowserTestCounters counters;

    // Random bytes, so nothing on the way can compress them; made at the first download, since
    // most copies never serve one and a server's idle memory stays small.
    const std::string& payload();

private:
    std::once_flag payload_made_;
    std::string payload_;
};

// The hook that gives the test server's HTTP connections to the browser test.
core::ServerHooks browser_test_hooks(BrowserTestHost& host);

}  // namespace tavrolin::app::shell
