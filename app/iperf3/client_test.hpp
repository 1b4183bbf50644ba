#pragma once
// A whole test against an iperf3 server, phase by phase as against a Tavrolin peer: latency,
// upload, download, both directions at once when asked, and a UDP phase at a rate when asked.
// The server answers no pings, so the latency comes from ICMP echo where the system lets this
// user send it, and otherwise from TCP's own round trips; with the latter no grade is given.

#include <boost/asio/awaitable.hpp>

#include "app/client/test_run.hpp"
#include "app/lib/app_handle.hpp"
#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app::iperf3 {

// The measured result, not yet stored; the caller holds the test lock.
boost::asio::awaitable<Result<TestResult>> run_iperf3_phases(AppHandle app, const TestRequest& request);

}  // namespace tavrolin::app::iperf3
