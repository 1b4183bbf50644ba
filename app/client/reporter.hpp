#pragma once
// The live rate of a throughput phase.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>

#include "app/client/streams.hpp"
#include "app/records/events.hpp"

namespace tavrolin::app {

// The reporter of a phase on `executor`, started when the phase's streams are: samples the shared
// counter every 100 ms and emits smoothed rates once the first second passed; ends at `limit_ms`
// after `phase_start` or when the stop flag is seen.
using ReporterTask = decltype(boost::asio::co_spawn(std::declval<boost::asio::any_io_executor>(),
                                                    std::declval<boost::asio::awaitable<void>>(),
                                                    boost::asio::deferred));
ReporterTask spawn_reporter(const boost::asio::any_io_executor& executor, EventSink& events,
                            std::shared_ptr<PhaseShared> shared, std::string phase,
                            std::chrono::steady_clock::time_point phase_start, std::uint64_t limit_ms,
                            std::uint64_t elapsed_offset_ms);

// The reporter's smoothing: the first rate after a silence (smoothed exactly 0) is taken as it is.
double smooth_rate(double smoothed, double instantaneous);

}  // namespace tavrolin::app
