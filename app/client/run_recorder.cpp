#include "app/client/run_recorder.hpp"

#include <optional>

namespace tavrolin::app {
namespace {

struct SamplePoint {
    std::string phase;
    std::uint64_t elapsed_ms;
    double value;
};

// The phase, time and `value_key` of an event payload; nothing when one is missing or the value
// was not finite (sent as null).
std::optional<SamplePoint> sample_point(const Json& payload, const char* value_key) {
    if (!payload.is_object()) return std::nullopt;
    const auto phase = payload.find("phase");
    const auto elapsed = payload.find("elapsed_ms");
    const auto value = payload.find(value_key);
    if (phase == payload.end() || !phase->is_string() || elapsed == payload.end() ||
        !elapsed->is_number_unsigned() || value == payload.end() || !value->is_number())
        return std::nullopt;
    return SamplePoint{phase->get<std::string>(), elapsed->get<std::uint64_t>(), value->get<double>()};
}

}  // namespace

void RunRecorder::emit(std::string_view name, const Json& payload) {
    if (name == EVENT_TEST_PROGRESS) {
        // The latency phase's progress lines are pings, which the chart does not draw.
        if (auto point = sample_point(payload, "current_mbps"); point && point->phase != "latency") {
            std::lock_guard lock(mutex_);
            samples_.throughput.push_back({std::move(point->phase), point->elapsed_ms, point->value});
        }
    } else if (name == EVENT_TEST_LOADED_LATENCY) {
        if (auto point = sample_point(payload, "rtt_ms")) {
            std::lock_guard lock(mutex_);
            samples_.loaded.push_back({std::move(point->phase), point->elapsed_ms, point->value});
        }
    }
    forward_to_.emit(name, payload);
}

RunSamples RunRecorder::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

}  // namespace tavrolin::app
