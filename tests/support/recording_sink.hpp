#pragma once
// An event sink that remembers every event, for asserting order and payloads.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/records/events.hpp"

namespace tavrolin::testing {

struct RecordedEvent {
    std::string name;
    app::Json payload;
};

class RecordingSink final : public app::EventSink {
public:
    void emit(std::string_view name, const app::Json& payload) override;
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(std::string_view name) const;
    // Waits until an event `name` with `payload` has come, or `limit` has passed; answers whether it came.
    bool wait_for(std::string_view name, const app::Json& payload, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedEvent> events_;
};

}  // namespace tavrolin::testing
