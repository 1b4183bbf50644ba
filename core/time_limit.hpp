#pragma once
// One place for the "operation or deadline" race. The operation must report I/O errors as values
// (asio::as_tuple): an error then ends the race at once instead of surfacing only when the timer
// fires.

#include <chrono>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavrolin::core {

// The operation's value, or nothing when the limit passed first (the operation is cancelled).
template <class T>
boost::asio::awaitable<std::optional<T>> within(boost::asio::awaitable<T> operation,
                                                std::chrono::steady_clock::duration limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    auto outcome = co_await (std::move(operation) ||
                             timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    if (outcome.index() == 0) co_return std::optional<T>(std::get<0>(std::move(outcome)));
    co_return std::nullopt;
}

}  // namespace tavrolin::core
