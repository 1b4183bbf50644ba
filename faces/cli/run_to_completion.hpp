#pragma once
// Runs a coroutine on a runtime from a plain thread (a terminal command's main thread) and waits
// for its value.

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace tavrolin::app {

template <class T, class Executor>
T run_to_completion(const Executor& executor, boost::asio::awaitable<T> operation) {
    // Carried in an optional: spawned coroutines need a default-constructible value, results are not.
    auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
        co_return co_await std::move(inner);
    };
    return *boost::asio::co_spawn(executor, wrapped(std::move(operation)), boost::asio::use_future).get();
}

}  // namespace tavrolin::app
