#pragma once
// One whole test against a peer: latency, upload, download, then the result is stored in the
// history and returned. Nothing of a failed test is stored or returned.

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
};

boost::asio::awaitable<Result<TestResult>> run_test(AppHandle app, TestRequest request);

}  // namespace tavrolin::app
