/*
 * Turns test events into JSON lines. emit sorts each event by name; progress goes through a helper
 * that adds or replaces fields, and write is the one place that prints. A phase event resets the
 * state those helpers read, so it must come before the phase's progress.
 */
#include "faces/cli/json_stream.hpp"

#include <cmath>

namespace tavrolin::app {

Json json_stream_object(std::string_view type, const Json& fields) {
    Json line = Json::object();
    // Set before the copy, so they lead the line; a field with the same key would replace the
    // value.
    line["type"] = type;
    line["schema"] = JSON_STREAM_SCHEMA;
    if (fields.is_object())
        for (const auto& [key, value] : fields.items()) line[key] = value;
    return line;
}

void JsonStream::emit(std::string_view name, const Json& payload) {
    if (name == EVENT_TEST_PHASE) {
        {
            // The lock ends before write, which takes the same non-recursive mutex and would
            // deadlock.
            std::lock_guard lock(mutex_);
            if (payload == "latency") latency_began_ = std::chrono::steady_clock::now();
            retrans_pct_ = nullptr;
        }
        write("phase", Json{{"phase", payload}});
    } else if (name == EVENT_TEST_RETRANSMISSIONS) {
        // No line is printed here: the share waits for the next progress line of the same series.
        std::lock_guard lock(mutex_);
        retrans_pct_ = payload.is_object() ? payload.value("retrans_pct", Json()) : Json();
        retrans_phase_ = payload.is_object() ? payload.value("phase", Json()) : Json();
    } else if (name == EVENT_TEST_PROGRESS) {
        const bool latency = payload.is_object() && payload.value("phase", "") == "latency";
        write("progress", latency ? latency_progress(payload) : throughput_progress(payload));
    } else if (name == EVENT_TEST_LOADED_LATENCY) {
        write("loaded_latency", payload);
    } else if (name == EVENT_TEST_REALTIME) {
        write("realtime", payload);
    }
}

Json JsonStream::throughput_progress(const Json& payload) {
    if (!payload.is_object()) return payload;
    Json line = payload;
    std::lock_guard lock(mutex_);
    // Both directions at once send two series: the count belongs to the one this end sends on.
    line["retrans_pct"] = payload.value("phase", Json()) == retrans_phase_ ? retrans_pct_ : Json();
    return line;
}

Json JsonStream::latency_progress(const Json& payload) {
    std::chrono::duration<double, std::milli> elapsed;
    {
        std::lock_guard lock(mutex_);
        elapsed = std::chrono::steady_clock::now() - latency_began_;
    }
    Json line = Json::object();
    line["phase"] = "latency";
    // Rounds to three decimals: 12.34567 ms becomes 12.346.
    line["elapsed_ms"] = std::round(elapsed.count() * 1000.0) / 1000.0;
    line["rtt_ms"] = payload.value("current_mbps", Json());
    return line;
}

void JsonStream::write(std::string_view type, const Json& fields) {
    const auto text = dump_compact(json_stream_object(type, fields)) + "\n";
    // One lock over both calls keeps lines from different threads whole.
    std::lock_guard lock(mutex_);
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

}  // namespace tavrolin::app
