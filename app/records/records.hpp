#pragma once
// The records that cross between the backend and the interface, with their JSON form: compact,
// keys in a fixed order, optional fields present as null, non-finite numbers as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrolin::app {

using Json = nlohmann::ordered_json;

struct Peer {
    std::string id;
    std::string name;
    std::string ip;
    std::uint16_t port = 0;
    std::optional<std::string> version;
    std::optional<std::uint32_t> proto;
    bool operator==(const Peer&) const = default;
};

inline constexpr std::string_view PEER_KIND_TAVROLIN = "tavrolin";
inline constexpr std::string_view PEER_KIND_IPERF3 = "iperf3";
inline constexpr std::string_view LATENCY_SOURCE_TAVROLIN = "tavrolin";
inline constexpr std::string_view LATENCY_SOURCE_ICMP = "icmp";
inline constexpr std::string_view LATENCY_SOURCE_TCP_INFO = "tcp_info";

struct TestResult {
    std::string id;
    std::string timestamp;
    std::string remote_name;
    std::string remote_ip;
    double upload_mbps = 0;
    double download_mbps = 0;
    std::uint64_t duration_secs = 0;
    double latency_min_ms = 0;
    double latency_avg_ms = 0;
    double latency_max_ms = 0;
    double latency_jitter_ms = 0;
    double latency_loss_pct = 0;
    std::uint32_t parallel_streams = 0;
    // Responsiveness under load; empty when not measured (older results, a refused probe).
    std::optional<double> latency_median_ms;  // of the idle pings
    std::optional<std::uint32_t> upload_loaded_samples;
    std::optional<double> upload_loaded_p50_ms;
    std::optional<double> upload_loaded_p90_ms;
    std::optional<double> upload_loaded_p99_ms;
    std::optional<double> upload_loaded_loss_pct;
    std::optional<std::uint32_t> download_loaded_samples;
    std::optional<double> download_loaded_p50_ms;
    std::optional<double> download_loaded_p90_ms;
    std::optional<double> download_loaded_p99_ms;
    std::optional<double> download_loaded_loss_pct;
    // The link under each end and TCP's view at each sending end; empty when unknown (older
    // results, a peer that does not tell, a kernel or driver that does not say). "local" is the
    // end that ran the test, "peer" the server it tested against.
    std::optional<std::string> local_link_kind;
    std::optional<double> local_link_mbps;
    std::optional<std::string> peer_link_kind;
    std::optional<double> peer_link_mbps;
    std::optional<double> link_ceiling_mbps;
    std::optional<double> upload_retrans_pct;
    std::optional<double> download_retrans_pct;
    std::optional<std::int64_t> local_link_mtu;
    std::optional<std::string> local_link_duplex;
    std::optional<double> local_link_common_mbps;
    std::optional<double> local_link_supported_mbps;
    std::optional<std::int64_t> local_link_crc_errors;      // change during the test
    std::optional<std::int64_t> local_link_collisions;      // change during the test
    std::optional<std::int64_t> local_link_carrier_changes;  // change during the test
    std::optional<std::int64_t> local_wifi_freq_mhz;
    std::optional<std::int64_t> local_wifi_width_mhz;
    std::optional<std::int64_t> local_wifi_signal_dbm;
    std::optional<double> local_wifi_tx_mbps;
    std::optional<double> local_wifi_rx_mbps;
    std::optional<std::int64_t> peer_link_mtu;
    std::optional<std::string> peer_link_duplex;
    std::optional<double> peer_link_common_mbps;
    std::optional<double> peer_link_supported_mbps;
    std::optional<std::int64_t> peer_link_crc_errors;      // change during the test
    std::optional<std::int64_t> peer_link_collisions;      // change during the test
    std::optional<std::int64_t> peer_link_carrier_changes;  // change during the test
    std::optional<std::int64_t> peer_wifi_freq_mhz;
    std::optional<std::int64_t> peer_wifi_width_mhz;
    std::optional<std::int64_t> peer_wifi_signal_dbm;
    std::optional<double> peer_wifi_tx_mbps;
    std::optional<double> peer_wifi_rx_mbps;
    std::optional<double> upload_rtt_ms;
    std::optional<double> upload_min_rtt_ms;
    std::optional<double> upload_rwnd_limited_pct;
    std::optional<double> upload_sndbuf_limited_pct;
    std::optional<double> download_rtt_ms;
    std::optional<double> download_min_rtt_ms;
    std::optional<double> download_rwnd_limited_pct;
    std::optional<double> download_sndbuf_limited_pct;
    // Both directions at once and responsiveness in round trips per minute; empty when not
    // measured (older results, a test that did not ask for the phase, a refused probe).
    std::optional<double> both_upload_mbps;
    std::optional<double> both_download_mbps;
    std::optional<std::uint32_t> both_loaded_samples;
    std::optional<double> both_loaded_p50_ms;
    std::optional<double> both_loaded_p90_ms;
    std::optional<double> both_loaded_p99_ms;
    std::optional<double> both_loaded_loss_pct;
    std::optional<std::string> both_note;  // why the phase that was asked for did not run
    std::optional<double> rpm_idle;
    std::optional<double> rpm_loaded;      // over every loaded phase's round trips together
    std::optional<double> upload_rpm;
    std::optional<double> download_rpm;
    std::optional<double> both_rpm;
    std::optional<std::string> rpm_method;
    // The real-time probe over all its periods (null against a peer without it): each direction's
    // loss over every period, its longest burst, its worst period's jitter and p95 delay variation,
    // the worst period's call score and verdicts.
    std::optional<std::string> realtime_profile;
    std::optional<double> realtime_upload_loss_pct;
    std::optional<double> realtime_download_loss_pct;
    std::optional<std::uint32_t> realtime_upload_max_burst;
    std::optional<std::uint32_t> realtime_download_max_burst;
    std::optional<double> realtime_upload_jitter_ms;
    std::optional<double> realtime_download_jitter_ms;
    std::optional<double> realtime_upload_pdv_p95_ms;
    std::optional<double> realtime_download_pdv_p95_ms;
    std::optional<double> call_mos;
    std::optional<std::string> calls_verdict;
    std::optional<std::string> games_verdict;
    std::optional<double> realtime_idle_call_mos;
    std::optional<double> realtime_loaded_call_mos;  // the worst of the loaded periods
    // Every figure per period and direction, as compact JSON (see docs/results.md).
    std::optional<std::string> realtime_periods;
    // What the far end was and where the latency figures came from: a Tavrolin peer answers pings
    // itself, an iperf3 server has no ping service and is timed by ICMP echo or TCP's own figures.
    std::string peer_kind = std::string(PEER_KIND_TAVROLIN);
    std::string latency_source = std::string(LATENCY_SOURCE_TAVROLIN);
    // A UDP phase at a chosen rate against an iperf3 server, as the server received it; empty
    // when none ran.
    std::optional<double> udp_rate_mbps;  // the rate asked for
    std::optional<double> udp_mbps;       // the rate that arrived
    std::optional<double> udp_loss_pct;
    std::optional<double> udp_jitter_ms;
    std::optional<std::int64_t> udp_out_of_order;
    bool operator==(const TestResult&) const = default;
};

struct SpeedSample {
    std::string phase;
    std::uint64_t elapsed_ms = 0;
    double current_mbps = 0;
    bool operator==(const SpeedSample&) const = default;
};

// Whether this copy can find others on the LAN; the reason says why not ("no-responder" when no
// mDNS responder runs, "failed" for any other trouble) and the detail is the responder's own text.
struct DiscoveryStatus {
    bool available = true;
    std::string reason;
    std::string detail;
    bool operator==(const DiscoveryStatus&) const = default;
};

struct PeerCaps {
    std::uint32_t proto = 0;
    std::vector<std::string> caps;
    bool operator==(const PeerCaps&) const = default;
};

inline constexpr const char* EVENT_PEER_DISCOVERED = "peer-discovered";
inline constexpr const char* EVENT_PEER_REMOVED = "peer-removed";
inline constexpr const char* EVENT_TEST_PHASE = "test-phase";
inline constexpr const char* EVENT_TEST_PROGRESS = "test-progress";
inline constexpr const char* EVENT_TEST_LOADED_LATENCY = "test-loaded-latency";
inline constexpr const char* EVENT_DISCOVERY_STATUS = "discovery-status";
// The retransmissions so far of a phase whose streams this end sends on, emitted just before each
// of its progress samples: {"phase", "elapsed_ms", "retrans_pct"}.
inline constexpr const char* EVENT_TEST_RETRANSMISSIONS = "test-retransmissions";
// The real-time probe's figures of one period once the probe has ended: {"period", "upload",
// "download", "call_mos", "calls_verdict", "games_verdict"}, as in `realtime_periods`.
inline constexpr const char* EVENT_TEST_REALTIME = "test-realtime";

// One answered ping of the probe that runs beside a throughput phase: the payload of
// `test-loaded-latency`, on the same time axis as the phase's progress samples.
struct LoadedLatencySample {
    std::string phase;
    std::uint64_t elapsed_ms = 0;
    double rtt_ms = 0;
    bool operator==(const LoadedLatencySample&) const = default;
};

Json to_json(const Peer& peer);
Json to_json(const TestResult& result);
Json to_json(const SpeedSample& sample);
Json to_json(const LoadedLatencySample& sample);
Json to_json(const PeerCaps& caps);
Json to_json(const DiscoveryStatus& status);

// A finite number, or null: the interface must never receive NaN or infinity.
Json finite_or_null(double value);

// Compact text of a JSON value. Text from the network may hold invalid UTF-8: it is replaced by
// U+FFFD instead of making the whole record unprintable.
std::string dump_compact(const Json& value);

}  // namespace tavrolin::app
