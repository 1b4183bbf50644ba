#pragma once
// What a monitoring scrape reads: per scheduled peer the figures of its last good run, when that
// was, and how many runs and failures there were; for the test server the exchanges served and
// the bytes moved, by direction. Names and units follow Prometheus' conventions (bytes, seconds,
// ratios; counters end in _total).

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/records.hpp"
#include "core/server_activity.hpp"

namespace prometheus {
class Registry;
class Gauge;
class Counter;
template <typename T>
class Family;
}  // namespace prometheus

namespace tavrolin::app {

// One gauge per figure of a result, labelled by peer. A new result field is one more line here.
struct PeerGauge {
    std::string_view name;
    std::string_view help;
    double (*read)(const TestResult& result);
};

inline constexpr double BYTES_PER_SECOND_PER_MBPS = 1e6 / 8;

inline constexpr std::array PEER_GAUGES{
    PeerGauge{"tavrolin_peer_upload_bytes_per_second", "Upload rate of the last successful test",
              [](const TestResult& r) { return r.upload_mbps * BYTES_PER_SECOND_PER_MBPS; }},
    PeerGauge{"tavrolin_peer_download_bytes_per_second", "Download rate of the last successful test",
              [](const TestResult& r) { return r.download_mbps * BYTES_PER_SECOND_PER_MBPS; }},
    PeerGauge{"tavrolin_peer_latency_seconds", "Average idle round trip of the last successful test",
              [](const TestResult& r) { return r.latency_avg_ms / 1000; }},
    PeerGauge{"tavrolin_peer_jitter_seconds", "Idle round-trip jitter of the last successful test",
              [](const TestResult& r) { return r.latency_jitter_ms / 1000; }},
    PeerGauge{"tavrolin_peer_loss_ratio", "Share of pings lost in the last successful test (0 to 1)",
              [](const TestResult& r) { return r.latency_loss_pct / 100; }},
};

inline constexpr const char* METRICS_CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";

class MonitorMetrics {
public:
    // `peers` are the labels of the scheduled peers: their counters show 0 before the first run.
    // `server` must outlive this object.
    MonitorMetrics(const std::vector<std::string>& peers, const core::ServerActivity& server);
    ~MonitorMetrics();
    MonitorMetrics(const MonitorMetrics&) = delete;
    MonitorMetrics& operator=(const MonitorMetrics&) = delete;

    // Thread-safe: the schedule records while scrapes render.
    void record_success(const std::string& peer, const TestResult& result, double unix_time_secs);
    void record_failure(const std::string& peer);

    // The exposition text of every metric.
    std::string render() const;

private:
    std::shared_ptr<prometheus::Registry> registry_;
    std::vector<prometheus::Family<prometheus::Gauge>*> figures_;  // in PEER_GAUGES order
    prometheus::Family<prometheus::Gauge>* last_success_;
    prometheus::Family<prometheus::Counter>* runs_;
    prometheus::Family<prometheus::Counter>* failures_;
    const core::ServerActivity& server_;
};

}  // namespace tavrolin::app
