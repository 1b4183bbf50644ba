#pragma once
// Where client work runs. A time limit races an operation against a timer; on a strand the two
// never complete on two threads at once, so every exchange runs on a strand of its own.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/task_handle.hpp"

namespace tavrolin::app {

// The executor underneath a strand, so that new strands made from it run in parallel with the
// caller instead of inside the caller's strand.
inline boost::asio::any_io_executor parallel_executor(const boost::asio::any_io_executor& executor) {
    if (const auto* strand = executor.target<boost::asio::strand<boost::asio::io_context::executor_type>>())
        return strand->get_inner_executor();
    if (const auto* strand = executor.target<boost::asio::strand<boost::asio::any_io_executor>>())
        return strand->get_inner_executor();
    return executor;
}

inline boost::asio::any_io_executor new_strand(const boost::asio::any_io_executor& executor) {
    return boost::asio::make_strand(parallel_executor(executor));
}

// Runs `task` on a new strand and waits for it: its value, or the text of the fault that ended it.
template <class T>
boost::asio::awaitable<Result<task_detail::Stored<T>>> run_on_own_strand(boost::asio::awaitable<T> task) {
    const auto executor = co_await boost::asio::this_coro::executor;
    co_return co_await spawn_task(new_strand(executor), std::move(task)).join();
}

}  // namespace tavrolin::app
