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
    // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
    auto initiation = [slot, start = std::move(start)](auto handler) mutable {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        start([slot, resume](T value) {
            slot->emplace(std::move(value));
            boost::asio::post(std::move(*resume));
        });
    };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(initiation),
                                                                                      boost::asio::use_awaitable);
    co_return std::move(**slot);
}

// Runs `work()` on the blocking pool and resumes with its value. Callers: pass a named `work`,
// never a lambda written inside the co_await expression (g++ 12 destroys such temporaries twice).
template <class Work>
auto on_blocking_pool(boost::asio::thread_pool& pool, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&>> {
    using Value = std::invoke_result_t<Work&>;
    return await_callback<Value>([&pool, work = std::move(work)](auto done) mutable {
        boost::asio::post(pool, [work = std::move(work), done = std::move(done)]() mutable {
            done(work());
        });
    });
}

}  // namespace tavrolin::app
