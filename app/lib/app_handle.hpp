#pragma once
// What a command or a background task needs to reach the rest of the backend.

#include "app/records/events.hpp"
#include "app/lib/app_state.hpp"
#include "app/lib/runtime.hpp"

namespace tavrolin::app {

struct AppHandle {
    AppState& state;
    EventSink& events;
    Runtime& runtime;   // lanes for coroutines, the blocking pool for SQLite and files
};

}  // namespace tavrolin::app
