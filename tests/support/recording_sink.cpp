/*
 * Keeps events in arrival order under one mutex and wakes waiters on each arrival, so one thread
 * can emit while the test reads. Readers get copies, which later events do not change.
 */
#include "tests/support/recording_sink.hpp"

namespace tavrolin::testing {

void RecordingSink::emit(std::string_view name, const app::Json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
    arrived_.notify_all();
}

std::vector<RecordedEvent> RecordingSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<RecordedEvent> RecordingSink::events_named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> matching;
    for (const auto& event : events_)
        if (event.name == name) matching.push_back(event);
    return matching;
}

bool RecordingSink::wait_for(std::string_view name, const app::Json& payload, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate runs before the first sleep and searches everything recorded, so an event that
    // came before the call counts too.
    return arrived_.wait_for(lock, limit, [&] {
        for (const auto& event : events_)
            if (event.name == name && event.payload == payload) return true;
        return false;
    });
}

}  // namespace tavrolin::testing
