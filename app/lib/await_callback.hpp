#pragma once
// Bridges callback-style work (a GTK dialog, a job on the blocking pool) into a coroutine, so the
// network threads never wait on anything but I/O.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavrolin::app {

// `start(done)` begins the work; `done(value)` may be called once, from any thread. The coroutine
// resumes on its own executor with that value.
template <class T, class Start>
boost::asio::awaitable<T> await_callback(Start start) {
    auto slot = std::make_shared<std::optional<T>>();
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [slot, start = std::move(start)](auto handler) mutable {
            auto resume = std::make_shared<decltype(handler)>(std::move(handler));
            start([slot, resume](T value) {
                slot->emplace(std::move(value));
                boost::asio::post(std::move(*resume));
            });
        },
        boost::asio::use_awaitable);
    co_return std::move(**slot);
}

// Runs `work()` on the blocking pool and resumes with its value.
template <class Work>
auto on_blocking_pool(boost::asio::thread_pool& pool, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&>> {
    using Value = std::invoke_result_t<Work&>;
    co_return co_await await_callback<Value>([&pool, work = std::move(work)](auto done) mutable {
        boost::asio::post(pool, [work = std::move(work), done = std::move(done)]() mutable {
            done(work());
        });
    });
}

}  // namespace tavrolin::app
