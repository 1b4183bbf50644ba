#pragma once
// What a finished test tells the client (this side's results, its text output on request) and
// this machine's log.

#include <string>

#include "app/iperf3/test_session.hpp"
#include "app/iperf3/wire.hpp"

namespace tavrolin::app::iperf3 {

struct CpuShare {
    double total = 0;  // percent of one core over the test
    double user = 0;
    double system = 0;
};

// Per stream what this side measured; the measured time runs from the end of the omitted seconds
// to the stop.
TestResults server_results(const TestSession& session, const CpuShare& cpu);

// Mbit/s of each direction over the measured time, the UDP loss and jitter where there are any:
// "upload 941.2 Mbit/s, download 0.0 Mbit/s" style text for the log and the client's output.
std::string rates_text(const TestSession& session, const TestResults& results);

// The text a client asked for with --get-server-output: one line per stream and the sums.
std::string server_output_text(const TestSession& session, const TestResults& results);

}  // namespace tavrolin::app::iperf3
