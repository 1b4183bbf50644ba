#pragma once
// What the iperf3 server has served, readable from other threads (a metrics scrape) while it runs.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrolin::app::iperf3 {

// `unknown`: the client was turned away before it said which protocol it wanted.
inline constexpr std::array<std::string_view, 3> PROTOCOL_LABELS = {"tcp", "udp", "unknown"};
// completed: results exchanged; busy: turned away while this machine was in another test;
// refused: asked for something this server does not do; failed: stalled, junk or broken off.
inline constexpr std::array<std::string_view, 4> OUTCOME_LABELS = {"completed", "busy", "refused", "failed"};

enum class ProtocolLabel : std::size_t { Tcp, Udp, Unknown };
enum class Outcome : std::size_t { Completed, Busy, Refused, Failed };

struct Iperf3Counters {
    std::array<std::array<std::atomic<std::uint64_t>, OUTCOME_LABELS.size()>, PROTOCOL_LABELS.size()> tests{};
    std::atomic<std::uint64_t> upload_bytes{0};    // clients sending to this machine
    std::atomic<std::uint64_t> download_bytes{0};  // this machine sending to clients

    void count_test(ProtocolLabel protocol, Outcome outcome) {
        tests[static_cast<std::size_t>(protocol)][static_cast<std::size_t>(outcome)].fetch_add(1, std::memory_order_relaxed);
    }
};

}  // namespace tavrolin::app::iperf3
