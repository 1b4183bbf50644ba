#pragma once
// A task started on the runtime that another coroutine can wait for: its value, or the text of
// the fault (an escaped exception) that ended it. The task runs whether or not anyone joins it.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include "core/awaitable_token.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

namespace task_detail {

inline std::string describe(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

// What a finished task hands to its joiner; `value` is empty when the task died of a fault.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::string fault;
};

struct Nothing {};

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Nothing, T>;

template <class T>
using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Outcome<Stored<T>>)>;

}  // namespace task_detail

template <class T>
class TaskHandle {
public:
    using Channel = task_detail::Channel<T>;
    explicit TaskHandle(std::shared_ptr<Channel> done) : done_(std::move(done)) {}

    // Waits for the task's end. Only one join per handle.
    boost::asio::awaitable<Result<task_detail::Stored<T>>> join() {
        auto [ec, outcome] = co_await done_->async_receive(tuple_awaitable);
        if (ec) co_return fail(ec.message());
        if (!outcome.value) co_return fail(std::move(outcome.fault));
        co_return std::move(*outcome.value);
    }

private:
    std::shared_ptr<Channel> done_;
};

namespace task_detail {

// Runs the task and hands its value, or the fault that ended it, to the joiner.
template <class T>
boost::asio::awaitable<void> run_and_report(boost::asio::awaitable<T> task, std::shared_ptr<Channel<T>> done) {
    Outcome<Stored<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.fault = describe(std::current_exception());
    }
    done->try_send(boost::system::error_code{}, std::move(outcome));
}

}  // namespace task_detail

// Starts `task` on `executor` (a strand, typically) and returns the handle to wait for it.
template <class T, class Executor>
TaskHandle<T> spawn_task(const Executor& executor, boost::asio::awaitable<T> task) {
    auto done = std::make_shared<task_detail::Channel<T>>(executor, 1);
    boost::asio::co_spawn(executor, task_detail::run_and_report(std::move(task), done), boost::asio::detached);
    return TaskHandle<T>(std::move(done));
}

}  // namespace tavrolin::app
