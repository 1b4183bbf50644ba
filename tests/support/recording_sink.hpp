#pragma once
// An event sink that remembers every event, for asserting order and payloads.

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

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

}  // namespace tavrolin::testing
