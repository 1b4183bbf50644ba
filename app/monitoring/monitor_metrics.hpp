/*
 * Maps test results onto Prometheus series through a compile-time table and declares the object
 * that holds those series. A row of PEER_GAUGES pairs a series name and its labels with a function
 * that takes one figure out of a TestResult, and small helpers convert the units while passing on
 * an absent value. MonitorMetrics registers a gauge family per distinct name when it is built;
 * afterwards the schedule calls the record methods and scrapes call render. What they share is the
 * registry, plus outside counters that are only read here.
 */
#pragma once
// What a monitoring scrape reads: per scheduled peer the figures of its last good run, when that
// was, and how many runs and failures there were; for the test server the exchanges served and
// the bytes moved, by direction. Names and units follow Prometheus' conventions (bytes, seconds,
// ratios; counters end in _total).

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser_test/browser_run.hpp"
#include "app/records/load_grade.hpp"
#include "app/records/records.hpp"
#include "app/records/result_fields.hpp"
#include "app/iperf3/iperf3_counters.hpp"
#include "core/server_activity.hpp"

namespace prometheus {
// Forward declarations suffice because the class below holds these types only through pointers and
// a shared_ptr. They spare the users of this header the library's own headers, but must keep
// matching its declarations.
class Registry;
class Gauge;
class Counter;
template <typename T>
class Family;
}  // namespace prometheus

namespace tavrolin::app {

// One gauge per figure of a result, labelled by peer, by direction where `direction` is set and by
// end ("local", the tester; "peer", the server) where `end` is set (the lines of one name share a
// family). A new result field is one more line here. A figure the last good run did not measure
// is left out of the scrape rather than shown stale.
struct PeerGauge {
    // Rows with the same name need not stand together, but they must differ in direction or end,
    // or the later row would overwrite the series of the earlier one.
    std::string_view name;
    // The family takes the help of the first row with its name; the text of later rows is not
    // used.
    std::string_view help;
    std::string_view direction;
    // A plain function pointer, which a lambda without captures converts to, so the table can be
    // constexpr. Returning nullopt means the run did not measure the figure, and its series is
    // then removed.
    std::optional<double> (*read)(const TestResult& result);
    // The default lets rows without an end stop after `read`.
    std::string_view end = {};
};

// A megabit is 1e6 bits and a byte 8 of them, so 1 Mbps is 125,000 bytes per second and 100 Mbps
// is 12,500,000.
inline constexpr double BYTES_PER_SECOND_PER_MBPS = 1e6 / 8;

// Widens a count to the double a gauge holds. A count of 0 stays a value: no datagrams lost in a
// row is a result, while nullopt means there was no measurement.
inline std::optional<double> count_of(std::optional<std::uint32_t> count) {
    return count ? std::optional(static_cast<double>(*count)) : std::nullopt;
}

// Milliseconds to seconds: 12.5 becomes 0.0125, and an absent figure stays absent instead of
// turning into 0.
inline std::optional<double> seconds(std::optional<double> millis) {
    return millis ? std::optional(*millis / 1000) : std::nullopt;
}
// Percent to a share of one: 2.5 becomes 0.025.
inline std::optional<double> ratio(std::optional<double> percent) {
    return percent ? std::optional(*percent / 100) : std::nullopt;
}

// The optional counterpart of the plain multiplication that the upload and download rows do, for
// rates a run may lack.
inline std::optional<double> bytes_per_second(std::optional<double> mbps) {
    return mbps ? std::optional(*mbps * BYTES_PER_SECOND_PER_MBPS) : std::nullopt;
}

// The help texts from here on are named constants because several rows share most of them, which
// keeps the wording of one family the same whichever row comes first.
inline constexpr std::string_view LINK_SPEED_HELP =
    "Speed of the link under each end in the last successful test (Wi-Fi: its transmit bitrate)";
inline constexpr std::string_view CEILING_HELP =
    "Throughput as a share of the most TCP payload the slower link carries, in the last successful test";
inline constexpr std::string_view RETRANSMISSION_HELP =
    "Share of data segments the sending end retransmitted in the last successful test (0 to 1)";

// The loaded percentiles and the loaded loss have one row each for upload, download and both
// directions at once; the direction label tells which phase a value belongs to.
inline constexpr std::string_view LOADED_P50_HELP = "Median round trip under load in the last successful test";
inline constexpr std::string_view LOADED_P90_HELP = "90th percentile round trip under load in the last successful test";
inline constexpr std::string_view LOADED_P99_HELP = "99th percentile round trip under load in the last successful test";
inline constexpr std::string_view LOADED_LOSS_HELP = "Share of probes lost under load in the last successful test (0 to 1)";
inline constexpr std::string_view BOTH_RATE_HELP =
    "Rate of each direction while both ran at once in the last successful test";
// As the text says, a trimmed mean of 20 ms gives 60000 / 20 = 3000 round trips per minute, so
// here a higher value is better, unlike the latency figures.
inline constexpr std::string_view IDLE_RPM_HELP =
    "Idle round trips per minute (60000 / trimmed mean RTT in ms, slowest 5% dropped) in the last successful test";
// One value for the whole test, so its row has no direction; the per-phase figure below has a
// family of its own. Mixing them in one family would let a sum or an average count the same load
// twice.
inline constexpr std::string_view LOADED_RPM_HELP =
    "Round trips per minute under load, over every loaded phase, in the last successful test";
inline constexpr std::string_view PHASE_RPM_HELP = "Round trips per minute under load of one phase in the last successful test";
inline constexpr std::string_view REALTIME_LOSS_HELP =
    "Share of the real-time probe's datagrams lost in each direction in the last successful test (0 to 1)";
inline constexpr std::string_view REALTIME_BURST_HELP =
    "Longest run of consecutive real-time datagrams lost in each direction in the last successful test";
// The jitter is measured in milliseconds and exported in seconds, like the other times in this
// table.
inline constexpr std::string_view REALTIME_JITTER_HELP =
    "RFC 3550 jitter of the real-time probe in each direction (worst period) in the last successful test";
inline constexpr std::string_view REALTIME_PDV_HELP =
    "95th percentile delay variation of the real-time probe in each direction (worst period) in the last successful test";
// A score without a unit, passed on unconverted.
inline constexpr std::string_view CALL_MOS_HELP =
    "Call score (E-model MOS, 1 to 4.5) of the worst period in the last successful test";
inline constexpr std::string_view ADDED_LATENCY_HELP =
    "Round trip the load added over the idle median in the last successful test";

// The row order sets the indexes of figures_, which is built from this table, so rows may be added
// or moved freely as long as both are compiled together. The rows that wrap their value in
// std::optional directly read fields that hold a number in each result, so their series are set on
// each success; the other rows can come out empty. Added latency is a difference of two medians,
// the loaded one and the idle one, so it depends on both. The array's size is deduced from the
// rows.
inline constexpr std::array PEER_GAUGES{
    PeerGauge{"tavrolin_peer_upload_bytes_per_second", "Upload rate of the last successful test", {},
              [](const TestResult& r) { return std::optional(r.upload_mbps * BYTES_PER_SECOND_PER_MBPS); }},
    PeerGauge{"tavrolin_peer_download_bytes_per_second", "Download rate of the last successful test", {},
              [](const TestResult& r) { return std::optional(r.download_mbps * BYTES_PER_SECOND_PER_MBPS); }},
    PeerGauge{"tavrolin_peer_latency_seconds", "Average idle round trip of the last successful test", {},
              [](const TestResult& r) { return std::optional(r.latency_avg_ms / 1000); }},
    PeerGauge{"tavrolin_peer_jitter_seconds", "Idle round-trip jitter of the last successful test", {},
              [](const TestResult& r) { return std::optional(r.latency_jitter_ms / 1000); }},
    PeerGauge{"tavrolin_peer_loss_ratio", "Share of pings lost in the last successful test (0 to 1)", {},
              [](const TestResult& r) { return std::optional(r.latency_loss_pct / 100); }},
    PeerGauge{"tavrolin_peer_latency_median_seconds", "Median idle round trip of the last successful test", {},
              [](const TestResult& r) { return seconds(r.latency_median_ms); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p50_seconds", LOADED_P50_HELP, "upload",
              [](const TestResult& r) { return seconds(r.upload_loaded_p50_ms); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p50_seconds", LOADED_P50_HELP, "download",
              [](const TestResult& r) { return seconds(r.download_loaded_p50_ms); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p90_seconds", LOADED_P90_HELP, "upload",
              [](const TestResult& r) { return seconds(r.upload_loaded_p90_ms); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p90_seconds", LOADED_P90_HELP, "download",
              [](const TestResult& r) { return seconds(r.download_loaded_p90_ms); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p99_seconds", LOADED_P99_HELP, "upload",
              [](const TestResult& r) { return seconds(r.upload_loaded_p99_ms); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p99_seconds", LOADED_P99_HELP, "download",
              [](const TestResult& r) { return seconds(r.download_loaded_p99_ms); }},
    PeerGauge{"tavrolin_peer_loaded_loss_ratio", LOADED_LOSS_HELP, "upload",
              [](const TestResult& r) { return ratio(r.upload_loaded_loss_pct); }},
    PeerGauge{"tavrolin_peer_loaded_loss_ratio", LOADED_LOSS_HELP, "download",
              [](const TestResult& r) { return ratio(r.download_loaded_loss_pct); }},
    PeerGauge{"tavrolin_peer_added_latency_seconds", ADDED_LATENCY_HELP, "upload",
              [](const TestResult& r) { return seconds(added_latency_ms(r.upload_loaded_p50_ms, r.latency_median_ms)); }},
    PeerGauge{"tavrolin_peer_added_latency_seconds", ADDED_LATENCY_HELP, "download",
              [](const TestResult& r) { return seconds(added_latency_ms(r.download_loaded_p50_ms, r.latency_median_ms)); }},
    PeerGauge{"tavrolin_peer_link_speed_bytes_per_second", LINK_SPEED_HELP, {},
              [](const TestResult& r) { return bytes_per_second(r.local_link_mbps); }, "local"},
    PeerGauge{"tavrolin_peer_link_speed_bytes_per_second", LINK_SPEED_HELP, {},
              [](const TestResult& r) { return bytes_per_second(r.peer_link_mbps); }, "peer"},
    PeerGauge{"tavrolin_peer_link_ceiling_ratio", CEILING_HELP, "upload",
              [](const TestResult& r) { return ratio(upload_ceiling_pct(r)); }},
    PeerGauge{"tavrolin_peer_link_ceiling_ratio", CEILING_HELP, "download",
              [](const TestResult& r) { return ratio(download_ceiling_pct(r)); }},
    PeerGauge{"tavrolin_peer_retransmission_ratio", RETRANSMISSION_HELP, "upload",
              [](const TestResult& r) { return ratio(r.upload_retrans_pct); }},
    PeerGauge{"tavrolin_peer_retransmission_ratio", RETRANSMISSION_HELP, "download",
              [](const TestResult& r) { return ratio(r.download_retrans_pct); }},
    PeerGauge{"tavrolin_peer_both_bytes_per_second", BOTH_RATE_HELP, "upload",
              [](const TestResult& r) { return bytes_per_second(r.both_upload_mbps); }},
    PeerGauge{"tavrolin_peer_both_bytes_per_second", BOTH_RATE_HELP, "download",
              [](const TestResult& r) { return bytes_per_second(r.both_download_mbps); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p50_seconds", LOADED_P50_HELP, "both",
              [](const TestResult& r) { return seconds(r.both_loaded_p50_ms); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p90_seconds", LOADED_P90_HELP, "both",
              [](const TestResult& r) { return seconds(r.both_loaded_p90_ms); }},
    PeerGauge{"tavrolin_peer_loaded_latency_p99_seconds", LOADED_P99_HELP, "both",
              [](const TestResult& r) { return seconds(r.both_loaded_p99_ms); }},
    PeerGauge{"tavrolin_peer_loaded_loss_ratio", LOADED_LOSS_HELP, "both",
              [](const TestResult& r) { return ratio(r.both_loaded_loss_pct); }},
    PeerGauge{"tavrolin_peer_added_latency_seconds", ADDED_LATENCY_HELP, "both",
              [](const TestResult& r) { return seconds(added_latency_ms(r.both_loaded_p50_ms, r.latency_median_ms)); }},
    PeerGauge{"tavrolin_peer_idle_rpm", IDLE_RPM_HELP, {}, [](const TestResult& r) { return r.rpm_idle; }},
    PeerGauge{"tavrolin_peer_loaded_rpm", LOADED_RPM_HELP, {}, [](const TestResult& r) { return r.rpm_loaded; }},
    PeerGauge{"tavrolin_peer_phase_rpm", PHASE_RPM_HELP, "upload", [](const TestResult& r) { return r.upload_rpm; }},
    PeerGauge{"tavrolin_peer_phase_rpm", PHASE_RPM_HELP, "download",
              [](const TestResult& r) { return r.download_rpm; }},
    PeerGauge{"tavrolin_peer_phase_rpm", PHASE_RPM_HELP, "both", [](const TestResult& r) { return r.both_rpm; }},
    PeerGauge{"tavrolin_peer_realtime_loss_ratio", REALTIME_LOSS_HELP, "upload",
              [](const TestResult& r) { return ratio(r.realtime_upload_loss_pct); }},
    PeerGauge{"tavrolin_peer_realtime_loss_ratio", REALTIME_LOSS_HELP, "download",
              [](const TestResult& r) { return ratio(r.realtime_download_loss_pct); }},
    PeerGauge{"tavrolin_peer_realtime_max_burst", REALTIME_BURST_HELP, "upload",
              [](const TestResult& r) { return count_of(r.realtime_upload_max_burst); }},
    PeerGauge{"tavrolin_peer_realtime_max_burst", REALTIME_BURST_HELP, "download",
              [](const TestResult& r) { return count_of(r.realtime_download_max_burst); }},
    PeerGauge{"tavrolin_peer_realtime_jitter_seconds", REALTIME_JITTER_HELP, "upload",
              [](const TestResult& r) { return seconds(r.realtime_upload_jitter_ms); }},
    PeerGauge{"tavrolin_peer_realtime_jitter_seconds", REALTIME_JITTER_HELP, "download",
              [](const TestResult& r) { return seconds(r.realtime_download_jitter_ms); }},
    PeerGauge{"tavrolin_peer_realtime_pdv_p95_seconds", REALTIME_PDV_HELP, "upload",
              [](const TestResult& r) { return seconds(r.realtime_upload_pdv_p95_ms); }},
    PeerGauge{"tavrolin_peer_realtime_pdv_p95_seconds", REALTIME_PDV_HELP, "download",
              [](const TestResult& r) { return seconds(r.realtime_download_pdv_p95_ms); }},
    PeerGauge{"tavrolin_peer_call_mos", CALL_MOS_HELP, {}, [](const TestResult& r) { return r.call_mos; }},
};

// A run of a fleet's plan: the plan names of the host that measured and of its peer. Their series
// carry them as `source` and `target` beside `peer`.
struct MeshLink {
    std::string source;
    std::string target;
};

// expect_mesh_link creates one counter for each entry, so a new outcome added here shows up at 0
// by itself. record_mesh_outcome compares against "ok" and "failed" as literals, so renaming
// either one means changing it there too.
inline constexpr std::string_view MESH_OUTCOMES[] = {"ok", "busy", "missed", "failed"};

// The media type of the Prometheus text format, version 0.0.4, which is what render produces. A
// scraper picks its parser by this header, so the two must change together.
inline constexpr const char* METRICS_CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";

// Owns the registry and the pointers into it. Runs are pushed in through the record methods, while
// the server's counters are pulled at each render. The families are registered once, in the
// constructor, and the pointers to them do not change afterwards, so the recording and rendering
// threads share them without a lock here; changes to the series go through the library, which does
// its own locking.
class MonitorMetrics {
public:
    // `peers` are the labels of the scheduled peers: their counters show 0 before the first run.
    // `server` (and `browser_tests` and `iperf3`, when given) must outlive this object.
    MonitorMetrics(const std::vector<std::string>& peers, const core::ServerActivity& server,
                   const BrowserTestCounters* browser_tests = nullptr, const iperf3::Iperf3Counters* iperf3 = nullptr);
    // Defined in the .cpp, where the Prometheus types are complete.
    ~MonitorMetrics();
    // A copy would share the registry through the shared_ptr and count into the same series, so
    // copying is ruled out.
    MonitorMetrics(const MonitorMetrics&) = delete;
    MonitorMetrics& operator=(const MonitorMetrics&) = delete;

    // Thread-safe: the schedule records while scrapes render.
    void record_success(const std::string& peer, const TestResult& result, double unix_time_secs,
                        const MeshLink* mesh = nullptr);
    // Passing `mesh` counts the failure under the link's series, not the plain series of that
    // peer, so a link needs the same argument on success and on failure.
    void record_failure(const std::string& peer, const MeshLink* mesh = nullptr);

    // A fleet's link shows its counters at 0 before its first run.
    void expect_mesh_link(const MeshLink& link);
    // One run of the plan ended with `outcome`, one of MESH_OUTCOMES; a test that ran (ok or
    // failed) also sets the link's last run time.
    void record_mesh_outcome(const MeshLink& link, std::string_view outcome, double unix_time_secs);

    // The exposition text of every metric.
    std::string render() const;

private:
    // Owns the families the raw pointers below refer to, so it must live as long as they are used.
    std::shared_ptr<prometheus::Registry> registry_;
    // Entry i belongs to row i of the table; a pointer repeats where rows share a name, so this is
    // longer than the list of distinct families.
    std::vector<prometheus::Family<prometheus::Gauge>*> figures_;  // in PEER_GAUGES order, shared by name
    // Set only on success. A peer that has not yet had a good run has no series here, rather than
    // one at time 0.
    prometheus::Family<prometheus::Gauge>* last_success_;
    // Includes the failed runs: with 10 runs and 3 failures, 7 succeeded.
    prometheus::Family<prometheus::Counter>* runs_;
    prometheus::Family<prometheus::Counter>* failures_;
    // One series per link, by source and target alone, moved on by tests that ran, whether they
    // passed or not.
    prometheus::Family<prometheus::Gauge>* mesh_last_run_;
    // One series per link and outcome; their sum is the number of recorded runs of that link.
    prometheus::Family<prometheus::Counter>* mesh_runs_;
    // Held by reference and read afresh in render, so a scrape shows the current counts without
    // the server having to report them.
    const core::ServerActivity& server_;
    // Null when there is no browser test to report, and render then skips its families. The same
    // holds for iperf3_ below.
    const BrowserTestCounters* browser_tests_;
    const iperf3::Iperf3Counters* iperf3_;
};

}  // namespace tavrolin::app
