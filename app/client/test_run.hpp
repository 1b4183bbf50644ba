#pragma once
// One whole test against a peer: latency, upload, download (and both directions at once when
// asked), then the result is stored in the history and returned. Nothing of a failed test is stored or returned. Only one test at a time
// runs on this machine: a test that meets another one running is refused before it starts.

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/lib/app_handle.hpp"
#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

struct TestRequest {
    std::string target_ip;
    std::uint16_t target_port = 0;
    std::string remote_name;       // only stored
    std::uint64_t duration_secs = 0;  // per direction
    std::uint32_t streams = 1;     // clamped to 1..16
    // Latency under load beside each throughput phase. Always on for users; the benchmarks switch
    // it off to show it costs the throughput nothing.
    bool loaded_probe = true;
    // A third phase after the download: both directions at once. Skipped with a note when it
    // cannot run; the rest of the result stands.
    bool both = false;
    // The real-time probe's profile: "call" or "game". Against a peer that does not offer the
    // probe the test runs without it.
    std::string realtime_profile = "call";
    // The far end is an iperf3 server: its own protocol for the phases, and latency from ICMP
    // echo or TCP's figures since it answers no pings.
    bool iperf3 = false;
    // Against an iperf3 server, a UDP phase at this many bits per second after the others; 0: none.
    std::uint64_t udp_rate_bps = 0;
};

// The real-time probe's idle period, after the pings.
inline constexpr auto REALTIME_IDLE_PERIOD = std::chrono::seconds(5);

inline constexpr std::uint64_t MAX_TEST_DURATION_SECS = 86400;
inline constexpr const char* DURATION_OUT_OF_RANGE = "Duration must be between 1 and 86400 seconds";

// A phase of 0 seconds measures nothing, and one of more than a day per direction is beyond what
// the engine's deadlines and rates are built for: both are refused with DURATION_OUT_OF_RANGE.
Result<void> check_test_duration(std::uint64_t duration_secs);

// Refuses a bad duration or a second test (TEST_ALREADY_RUNNING) before any phase starts.
boost::asio::awaitable<Result<TestResult>> run_test(AppHandle app, TestRequest request);

}  // namespace tavrolin::app
