#pragma once
// What a command or a background task needs to reach the rest of the backend.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app/events.hpp"
#include "app/lib/app_state.hpp"

namespace tavrolin::app {

struct AppHandle {
    AppState& state;
    EventSink& events;
    boost::asio::any_io_executor executor;   // the network runtime: coroutines only
    boost::asio::thread_pool& blocking;      // SQLite, files: never on a network thread
};

}  // namespace tavrolin::app
