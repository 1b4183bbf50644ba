#pragma once
// The one place that owns the program's threads: single-threaded lanes, one per core, for the
// server's connections, the test streams, the commands and the faces; one dedicated lane for
// latency pings, so that no stream traffic queues in front of them; and a small pool for blocking
// work (SQLite, files) so that it never stalls a lane.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/io_lanes.hpp"

namespace tavrolin::app {

class Runtime {
public:
    // `lanes` shared lanes; 0: one per core.
    explicit Runtime(unsigned lanes = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // A shared lane, round robin: for a connection, a stream, a command or a background task.
    boost::asio::any_io_executor executor() { return lanes_.next(); }
    // The lane that runs nothing but latency measurements.
    boost::asio::any_io_executor latency_lane() { return lanes_.dedicated(0); }
    core::IoLanes& lanes() { return lanes_; }
    boost::asio::thread_pool& blocking() { return blocking_; }

    // Stops every thread and destroys the work still pending: a test that was running is
    // abandoned with its sockets closed and its lock released. Idempotent.
    void stop();

private:
    core::IoLanes lanes_;
    boost::asio::thread_pool blocking_{2};
};

}  // namespace tavrolin::app
