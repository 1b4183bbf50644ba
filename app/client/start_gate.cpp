#include "app/client/start_gate.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavrolin::app {
namespace asio = boost::asio;

void StartGate::arrive() {
    decltype(waiting_) to_wake;
    {
        std::lock_guard lock(mutex_);
        if (remaining_ == 0 || --remaining_ > 0) return;
        to_wake.swap(waiting_);
    }
    // Posted to the waiter's own lane: its wait has begun by the time the post runs there, and the
    // post keeps the timer alive should the waiter have gone meanwhile.
    for (auto& timer : to_wake) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

asio::awaitable<void> StartGate::wait(std::chrono::steady_clock::duration longest) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, longest);
    {
        std::lock_guard lock(mutex_);
        if (remaining_ == 0) co_return;
        waiting_.push_back(timer);
    }
    boost::system::error_code woken;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, woken));
}

}  // namespace tavrolin::app
