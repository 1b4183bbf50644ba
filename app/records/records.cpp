#include "app/records/records.hpp"

#include <cmath>

namespace tavrolin::app {

Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json to_json(const Peer& peer) {
    Json json = Json::object();
    json["id"] = peer.id;
    json["name"] = peer.name;
    json["ip"] = peer.ip;
    json["port"] = peer.port;
    json["version"] = peer.version ? Json(*peer.version) : Json(nullptr);
    json["proto"] = peer.proto ? Json(*peer.proto) : Json(nullptr);
    return json;
}

Json to_json(const TestResult& result) {
    Json json = Json::object();
    json["id"] = result.id;
    json["timestamp"] = result.timestamp;
    json["remote_name"] = result.remote_name;
    json["remote_ip"] = result.remote_ip;
    json["upload_mbps"] = finite_or_null(result.upload_mbps);
    json["download_mbps"] = finite_or_null(result.download_mbps);
    json["duration_secs"] = result.duration_secs;
    json["latency_min_ms"] = finite_or_null(result.latency_min_ms);
    json["latency_avg_ms"] = finite_or_null(result.latency_avg_ms);
    json["latency_max_ms"] = finite_or_null(result.latency_max_ms);
    json["latency_jitter_ms"] = finite_or_null(result.latency_jitter_ms);
    json["latency_loss_pct"] = finite_or_null(result.latency_loss_pct);
    json["parallel_streams"] = result.parallel_streams;
    return json;
}

Json to_json(const SpeedSample& sample) {
    Json json = Json::object();
    json["phase"] = sample.phase;
    json["elapsed_ms"] = sample.elapsed_ms;
    json["current_mbps"] = finite_or_null(sample.current_mbps);
    return json;
}

Json to_json(const PeerCaps& caps) {
    Json json = Json::object();
    json["proto"] = caps.proto;
    json["caps"] = caps.caps;
    return json;
}

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavrolin::app
