/*
 * Builds the JSON form of each record and turns JSON into text. Json keeps its keys in insertion
 * order, so the order of the assignments is the order of the output; for a TestResult that order
 * comes from RESULT_FIELDS, derived fields included.
 */
#include "app/records/records.hpp"

#include <cmath>

#include "app/records/result_fields.hpp"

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

namespace {

// One JSON form per kind of result field.
Json field_json(const std::string& value) { return value; }
Json field_json(double value) { return finite_or_null(value); }
Json field_json(std::uint64_t value) { return value; }
Json field_json(std::uint32_t value) { return value; }
Json field_json(std::int64_t value) { return value; }
// Unwraps the value and calls the overload for its inner type, so an optional holding NaN also
// ends as null. The plain overloads must stay above: a call on a double or an integer finds only
// those declared before the template.
template <class Value>
Json field_json(const std::optional<Value>& value) {
    return value ? field_json(*value) : Json(nullptr);
}

}  // namespace

Json to_json(const TestResult& result) {
    Json json = Json::object();
    for (const auto& field : RESULT_FIELDS) {
        // Creates the key before its value is set, which fixes its place in the order.
        auto& slot = json[std::string(field.name)];
        with_field_value(field, result, [&slot](const auto& value) { slot = field_json(value); });
    }
    return json;
}

Json to_json(const SpeedSample& sample) {
    Json json = Json::object();
    json["phase"] = sample.phase;
    json["elapsed_ms"] = sample.elapsed_ms;
    json["current_mbps"] = finite_or_null(sample.current_mbps);
    return json;
}

Json to_json(const LoadedLatencySample& sample) {
    Json json = Json::object();
    json["phase"] = sample.phase;
    json["elapsed_ms"] = sample.elapsed_ms;
    json["rtt_ms"] = finite_or_null(sample.rtt_ms);
    return json;
}

Json to_json(const DiscoveryStatus& status) {
    // When discovery works, reason and detail are left out altogether, not sent as null.
    if (status.available) return Json{{"available", true}};
    return Json{{"available", false}, {"reason", status.reason}, {"detail", status.detail}};
}

Json to_json(const PeerCaps& caps) {
    Json json = Json::object();
    json["proto"] = caps.proto;
    json["caps"] = caps.caps;
    return json;
}

std::string dump_compact(const Json& value) {
    // -1 means no line breaks or indentation, and false leaves non-ASCII text unescaped.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavrolin::app
