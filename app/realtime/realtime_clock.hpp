#pragma once
// The clock both ends stamp real-time datagrams with: this machine's monotonic clock in
// microseconds. The two ends' clocks never meet except in differences.

#include <chrono>
#include <cstdint>

namespace tavrolin::app {

inline std::int64_t realtime_clock_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace tavrolin::app
