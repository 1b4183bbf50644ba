#pragma once
// Where the backend's events go: the desktop window, every page of the browser face, the
// terminal's progress display, or a recorder in tests. Fire-and-forget and thread-safe: emitters
// run on worker threads and never wait for delivery.

#include <string_view>

#include "app/records/records.hpp"

namespace tavrolin::app {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, const Json& payload) = 0;
};

// Emits and forgets: a listener's trouble never disturbs the work that reports to it.
inline void emit_quietly(EventSink& events, std::string_view name, const Json& payload) noexcept {
    try {
        events.emit(name, payload);
    } catch (...) {
    }
}

// For work that has nobody to tell (a headless server).
class NullEventSink final : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

}  // namespace tavrolin::app
