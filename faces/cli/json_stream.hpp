#pragma once
// `tavrolin test --json-stream`: the running test as one JSON object per line on stdout, for
// scripts and dashboards that follow a test. Every line has `type` (start, phase, progress,
// loaded_latency, result, error) and `schema`, the version of this line format.
// Schema 2: a latency phase's progress line carries its ping's round trip as `rtt_ms` and the
// time since the phase began, in milliseconds to the microsecond, as `elapsed_ms`. A throughput
// phase's progress line also carries `retrans_pct`: the share of data segments retransmitted so
// far where this end sends (null while unknown, and for the download, whose sender is the peer).

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "app/records/events.hpp"

namespace tavrolin::app {

inline constexpr int JSON_STREAM_SCHEMA = 2;

// One line's object: `type` and `schema` first, then `fields`' keys in their order.
Json json_stream_object(std::string_view type, const Json& fields);

class JsonStream final : public EventSink {
public:
    explicit JsonStream(std::FILE* out) : out_(out) {}

    // The test's events, as phase, progress and loaded_latency lines; other events are not shown.
    void emit(std::string_view name, const Json& payload) override;

    // A line of the given type, written and flushed at once.
    void write(std::string_view type, const Json& fields);

private:
    // The interface's progress event gives a ping's time in `current_mbps`, counted in whole
    // milliseconds that a fast link never fills; the stream says what it is and times it itself.
    Json latency_progress(const Json& payload);
    Json throughput_progress(const Json& payload);

    std::mutex mutex_;
    std::FILE* out_;
    std::chrono::steady_clock::time_point latency_began_ = std::chrono::steady_clock::now();
    Json retrans_pct_ = nullptr;  // of the phase under way
    Json retrans_phase_ = nullptr;  // the series it was counted for
};

}  // namespace tavrolin::app
