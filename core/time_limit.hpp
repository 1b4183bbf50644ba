#pragma once
// One place for the "operation or deadline" race. The operation must report I/O errors as values
// (tuple_awaitable): an error then ends the race at once instead of surfacing only when the timer
// fires.

#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/awaitable_token.hpp"

namespace tavrolin::core {

namespace time_limit_detail {

template <class T>
boost::asio::awaitable<std::optional<T>> carried(boost::asio::awaitable<T> operation) {
    co_return co_await std::move(operation);
}

}  // namespace time_limit_detail

// The operation's value, or nothing when the limit passed first (the operation is cancelled).
template <class T>
boost::asio::awaitable<std::optional<T>> within(boost::asio::awaitable<T> operation,
                                                std::chrono::steady_clock::duration limit) {
    if constexpr (!std::is_default_constructible_v<T>) {
        // A raced operation's value needs an empty state; one without (a Result) rides in an optional.
        auto outcome = co_await within(time_limit_detail::carried(std::move(operation)), limit);
        if (outcome) co_return std::move(*outcome);
        co_return std::nullopt;
    } else {
        using namespace boost::asio::experimental::awaitable_operators;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
        auto outcome = co_await (std::move(operation) || timer.async_wait(tuple_awaitable));
        if (outcome.index() == 0) co_return std::optional<T>(std::get<0>(std::move(outcome)));
        co_return std::nullopt;
    }
}

}  // namespace tavrolin::core
