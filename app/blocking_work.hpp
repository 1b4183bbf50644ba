#pragma once
// Blocking work (SQLite, files) runs on the blocking pool, never on a network thread; the awaiting
// coroutine resumes on its own executor afterwards.

#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavrolin::app {

template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> on_blocking_pool(boost::asio::thread_pool& pool, Work work) {
    using Value = std::invoke_result_t<Work&>;
    // Carried in an optional: spawned coroutines need a default-constructible value, results are not.
    // Named, not a temporary inside the co_await: g++ 12 may destroy such temporaries twice.
    auto spawned = [work = std::move(work)]() mutable -> boost::asio::awaitable<std::optional<Value>> {
        co_return work();
    };
    auto outcome = co_await boost::asio::co_spawn(pool.get_executor(), std::move(spawned), boost::asio::use_awaitable);
    co_return std::move(*outcome);
}

}  // namespace tavrolin::app
