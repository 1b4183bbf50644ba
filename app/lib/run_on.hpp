#pragma once
// Starting coroutines on another executor (a lane of their own, say) with Asio's own co_spawn:
// `run_on` waits for one, `spawn_deferred` makes one that a parallel group can start with others.

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavrolin::app {

namespace run_on_detail {

// Carried in an optional: co_spawn needs a default-constructible value, results are not.
template <class T>
boost::asio::awaitable<std::optional<T>> carried(boost::asio::awaitable<T> task) {
    co_return co_await std::move(task);
}

}  // namespace run_on_detail

// Runs `task` on `executor` and waits for it; the caller resumes on its own executor. A fault in
// the task is rethrown in the caller, and cancelling the caller cancels the task.
template <class T>
boost::asio::awaitable<T> run_on(boost::asio::any_io_executor executor, boost::asio::awaitable<T> task) {
    // Named, not a temporary inside the co_await: g++ 12 may destroy such temporaries twice.
    auto spawned = boost::asio::co_spawn(std::move(executor), run_on_detail::carried(std::move(task)),
                                         boost::asio::use_awaitable);
    auto outcome = co_await std::move(spawned);
    co_return std::move(*outcome);
}

// `task` on `executor`, not started yet: it starts when awaited or when its parallel group starts,
// and completes with (the fault that ended it or null, its value in an optional).
template <class T>
auto spawn_deferred(boost::asio::any_io_executor executor, boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(std::move(executor), run_on_detail::carried(std::move(task)),
                                 boost::asio::deferred);
}

// The text of the fault that ended a task.
inline std::string describe_fault(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace tavrolin::app
