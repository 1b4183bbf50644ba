/*
 * Keeps the monitoring figures and writes them out as Prometheus text. The constructor registers
 * the families, the record methods update their series as scheduled and mesh runs end, and render
 * collects them at a scrape. Counters of the test server, the browser tests and iperf3 take
 * another path: they stay in their owners' atomics and are turned into temporary families during
 * render. The order of figures_ ties each row of PEER_GAUGES to its family, so the two are walked
 * by the same index.
 */
#include "app/monitoring/monitor_metrics.hpp"

#include <algorithm>

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace tavrolin::app {
namespace {

using prometheus::MetricFamily;

// The label set identifies a series, so a peer tested on its own schedule and the same peer tested
// through a mesh link get separate series, the latter with `source` and `target` added.
prometheus::Labels peer_label(const std::string& peer, const MeshLink* mesh = nullptr) {
    if (!mesh) return {{"peer", peer}};
    return {{"peer", peer}, {"source", mesh->source}, {"target", mesh->target}};
}

prometheus::Labels link_labels(const MeshLink& link) { return {{"source", link.source}, {"target", link.target}}; }

// An empty direction or end adds no label at all, rather than a label with an empty value.
prometheus::Labels figure_labels(const std::string& peer, const PeerGauge& gauge, const MeshLink* mesh) {
    auto labels = peer_label(peer, mesh);
    if (!gauge.direction.empty()) labels.emplace("direction", std::string(gauge.direction));
    if (!gauge.end.empty()) labels.emplace("end", std::string(gauge.end));
    return labels;
}

// The server's counters live in the server as atomics; they are read at each scrape instead of
// being copied into the registry on every exchange.
MetricFamily traffic_family(std::string name, std::string help, const core::ServerActivity& server,
                            std::uint64_t (*read)(const core::DirectionTraffic&)) {
    MetricFamily family{std::move(name), std::move(help), prometheus::MetricType::Counter, {}};
    for (const auto& [direction, traffic] : {std::pair{"upload", &server.upload}, std::pair{"download", &server.download}}) {
        prometheus::ClientMetric metric;
        metric.label.push_back({"direction", direction});
        // Prometheus values are doubles, so a count is exact up to 2^53 and rounded beyond that.
        metric.counter.value = static_cast<double>(read(*traffic));
        family.metric.push_back(std::move(metric));
    }
    return family;
}

prometheus::ClientMetric counter_metric(double value) {
    prometheus::ClientMetric metric;
    metric.counter.value = value;
    return metric;
}

// Finished browser runs and their bytes, read from the browser test's atomics at each scrape.
std::vector<MetricFamily> browser_test_families(const BrowserTestCounters& counters) {
    // Built anew on each call, with one series without labels for the runs and one per direction
    // for the bytes.
    MetricFamily runs{"tavrolin_browser_tests_total", "Browser tests finished with a result",
                      prometheus::MetricType::Counter, {counter_metric(static_cast<double>(counters.runs.load()))}};
    MetricFamily bytes{"tavrolin_browser_test_bytes_total", "Payload bytes of finished browser tests",
                       prometheus::MetricType::Counter, {}};
    for (const auto& [direction, count] :
         {std::pair{"download", &counters.download_bytes}, std::pair{"upload", &counters.upload_bytes}}) {
        auto metric = counter_metric(static_cast<double>(count->load()));
        metric.label.push_back({"direction", direction});
        bytes.metric.push_back(std::move(metric));
    }
    return {std::move(runs), std::move(bytes)};
}

// Served iperf3 tests by protocol and outcome, and their bytes, read from the server's atomics.
std::vector<MetricFamily> iperf3_families(const iperf3::Iperf3Counters& counters) {
    MetricFamily tests{"tavrolin_iperf3_tests_total",
                       "iperf3 clients served, by protocol and outcome: completed, busy (this machine was in another "
                       "test), refused (asked for something unsupported), failed",
                       prometheus::MetricType::Counter, {}};
    // Emits each pair of protocol and outcome, even at 0, so a rate or an alert has a series to
    // work on before the first such test. The label arrays give the loop bounds and index
    // counters.tests, so their order must match the order in which the counters are stored.
    for (std::size_t protocol = 0; protocol < iperf3::PROTOCOL_LABELS.size(); ++protocol) {
        for (std::size_t outcome = 0; outcome < iperf3::OUTCOME_LABELS.size(); ++outcome) {
            auto metric = counter_metric(static_cast<double>(counters.tests[protocol][outcome].load()));
            metric.label.push_back({"protocol", std::string(iperf3::PROTOCOL_LABELS[protocol])});
            metric.label.push_back({"outcome", std::string(iperf3::OUTCOME_LABELS[outcome])});
            tests.metric.push_back(std::move(metric));
        }
    }
    MetricFamily bytes{"tavrolin_iperf3_bytes_total", "Payload bytes of served iperf3 tests",
                       prometheus::MetricType::Counter, {}};
    for (const auto& [direction, count] :
         {std::pair{"upload", &counters.upload_bytes}, std::pair{"download", &counters.download_bytes}}) {
        auto metric = counter_metric(static_cast<double>(count->load()));
        metric.label.push_back({"direction", direction});
        bytes.metric.push_back(std::move(metric));
    }
    return {std::move(tests), std::move(bytes)};
}

}  // namespace

MonitorMetrics::MonitorMetrics(const std::vector<std::string>& peers, const core::ServerActivity& server,
                               const BrowserTestCounters* browser_tests, const iperf3::Iperf3Counters* iperf3)
    : registry_(std::make_shared<prometheus::Registry>()), server_(server), browser_tests_(browser_tests),
      iperf3_(iperf3) {
    // Fills figures_ in step with PEER_GAUGES. A name seen before reuses the family already
    // registered: the loaded p50 figure has rows for upload, download and both, and their three
    // entries point to one family with three sets of labels.
    for (std::size_t i = 0; i < PEER_GAUGES.size(); ++i) {
        const auto& gauge = PEER_GAUGES[i];
        // Only rows before i are searched, so the entry looked up in figures_ is already there.
        // Reaching the end of that range means the name is new.
        const auto same_name = std::find_if(PEER_GAUGES.begin(), PEER_GAUGES.begin() + i,
                                            [&](const PeerGauge& earlier) { return earlier.name == gauge.name; });
        figures_.push_back(same_name != PEER_GAUGES.begin() + i
                               ? figures_[same_name - PEER_GAUGES.begin()]
                               : &prometheus::BuildGauge()
                                      .Name(std::string(gauge.name))
                                      .Help(std::string(gauge.help))
                                      .Register(*registry_));
    }
    last_success_ = &prometheus::BuildGauge()
                         .Name("tavrolin_peer_last_success_timestamp_seconds")
                         .Help("Unix time of the last successful scheduled test")
                         .Register(*registry_);
    runs_ = &prometheus::BuildCounter()
                 .Name("tavrolin_peer_runs_total")
                 .Help("Scheduled tests finished, successful or not")
                 .Register(*registry_);
    failures_ = &prometheus::BuildCounter()
                     .Name("tavrolin_peer_failures_total")
                     .Help("Scheduled tests that failed")
                     .Register(*registry_);
    mesh_last_run_ = &prometheus::BuildGauge()
                          .Name("tavrolin_mesh_last_run_timestamp_seconds")
                          .Help("Unix time the last test of a fleet's link ended, successful or not")
                          .Register(*registry_);
    mesh_runs_ = &prometheus::BuildCounter()
                      .Name("tavrolin_mesh_runs_total")
                      .Help("Runs of a fleet's link by outcome: ok, busy (a machine was in another test), missed "
                            "(no start within its window), failed")
                      .Register(*registry_);
    // Adding a label set creates its counter at 0. The gauges are left out here, since a 0 would
    // read as a measured figure.
    for (const auto& peer : peers) {
        runs_->Add(peer_label(peer));
        failures_->Add(peer_label(peer));
    }
}

MonitorMetrics::~MonitorMetrics() = default;

// Replaces the peer's figures with those of this run, row by row, then stamps the time and counts
// the run. A scrape in between may see some figures of the new run beside some of the old.
void MonitorMetrics::record_success(const std::string& peer, const TestResult& result, double unix_time_secs,
                                    const MeshLink* mesh) {
    const auto labels = peer_label(peer, mesh);
    for (std::size_t i = 0; i < PEER_GAUGES.size(); ++i) {
        const auto figure_label = figure_labels(peer, PEER_GAUGES[i], mesh);
        // A figure that was measured as 0 is still a value and is set; only an absent one goes to
        // the removal below.
        if (const auto value = PEER_GAUGES[i].read(result))
            figures_[i]->Add(figure_label).Set(*value);
        else if (figures_[i]->Has(figure_label))
            figures_[i]->Remove(&figures_[i]->Add(figure_label));
    }
    last_success_->Add(labels).Set(unix_time_secs);
    runs_->Add(labels).Increment();
}

// Counts the run in both counters and leaves the gauges alone, so the figures and the success time
// still describe the last good run.
void MonitorMetrics::record_failure(const std::string& peer, const MeshLink* mesh) {
    const auto labels = peer_label(peer, mesh);
    runs_->Add(labels).Increment();
    failures_->Add(labels).Increment();
}

// Creates one counter per outcome with the same labels record_mesh_outcome builds; a label more or
// less on either side would leave these at 0 and start other series. Calling it again for a known
// link keeps the counts.
void MonitorMetrics::expect_mesh_link(const MeshLink& link) {
    for (const auto outcome : MESH_OUTCOMES) {
        auto labels = link_labels(link);
        labels.emplace("outcome", std::string(outcome));
        mesh_runs_->Add(labels);
    }
}

void MonitorMetrics::record_mesh_outcome(const MeshLink& link, std::string_view outcome, double unix_time_secs) {
    auto labels = link_labels(link);
    // Busy and missed runs measured nothing, so they leave the time as it was and a link that
    // stops being tested shows an ageing timestamp.
    if (outcome == "ok" || outcome == "failed") mesh_last_run_->Add(labels).Set(unix_time_secs);
    // The outcome joins the labels only after the gauge has used them: the last run time is one
    // series per link, the counter one per outcome.
    labels.emplace("outcome", std::string(outcome));
    mesh_runs_->Add(labels).Increment();
}

// Collect returns a snapshot of the registered families, and the families read from atomics are
// appended to that local list, not to the registry, so nothing builds up from scrape to scrape.
// The atomics are loaded one by one, so a byte count may be slightly newer than the exchange count
// beside it.
std::string MonitorMetrics::render() const {
    auto families = registry_->Collect();
    families.push_back(traffic_family("tavrolin_server_exchanges_total",
                                      "UPLOAD and DOWNLOAD exchanges the test server began", server_,
                                      [](const core::DirectionTraffic& t) { return t.exchanges.load(); }));
    families.push_back(traffic_family("tavrolin_server_bytes_total", "Payload bytes the test server moved", server_,
                                      [](const core::DirectionTraffic& t) { return t.bytes.load(); }));
    // Without a source the families are left out of the text altogether, rather than shown at 0.
    if (browser_tests_)
        for (auto& family : browser_test_families(*browser_tests_)) families.push_back(std::move(family));
    if (iperf3_)
        for (auto& family : iperf3_families(*iperf3_)) families.push_back(std::move(family));
    return prometheus::TextSerializer().Serialize(families);
}

}  // namespace tavrolin::app
