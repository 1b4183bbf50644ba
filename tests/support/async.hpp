#pragma once
// Runs coroutines to completion from a plain test body.

#include <chrono>
#include <future>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace tavrolin::testing {

// Spawns `operation` on `executor` and blocks the calling thread until it yields its value.
// The executor must be run by other threads (an app::Runtime, say).
template <class T, class Executor>
T run_blocking(const Executor& executor, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(executor, std::move(operation), boost::asio::use_future).get();
}

}  // namespace tavrolin::testing
