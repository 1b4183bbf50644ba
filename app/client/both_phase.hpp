#pragma once
// Both directions at once: N streams up and N streams down together, on the same UPLOAD and
// DOWNLOAD commands as the one-way phases, so that any peer that serves those serves this.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/client/speed_test.hpp"
#include "app/lib/app_handle.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// The names of the phase's two series of progress samples; the phase itself is "both".
inline constexpr const char* BOTH_PHASE = "both";
inline constexpr const char* BOTH_UPLOAD_SERIES = "both_upload";
inline constexpr const char* BOTH_DOWNLOAD_SERIES = "both_download";

struct BothPhaseResult {
    PhaseResult upload;    // each rate over the time base of its one-way phase
    PhaseResult download;
    std::uint64_t elapsed_ms = 0;  // until the later direction ended
};

// Either direction's error ends the phase with that error; the other direction still runs out.
// Samples continue the test's time axis from `elapsed_offset_ms`.
boost::asio::awaitable<Result<BothPhaseResult>> run_both_test(AppHandle app, std::string ip, std::uint16_t port,
                                                              std::uint64_t duration_secs, std::uint32_t streams,
                                                              std::uint64_t elapsed_offset_ms);

}  // namespace tavrolin::app
