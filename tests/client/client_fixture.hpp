#pragma once
// What the client tests share: a runtime to run coroutines on, a stopwatch, and a few scripted
// peers.

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/lib/app_handle.hpp"
#include "tests/support/async.hpp"
#include "tests/support/fake_peer.hpp"

namespace tavrolin::testing {

inline constexpr const char* LOOPBACK = "127.0.0.1";

class ClientTest : public ::testing::Test {
protected:
    template <class T>
    T run(boost::asio::awaitable<T> operation) {
        // Carried in an optional: the future needs a default-constructible value, a Result is not.
        // On a lane of the runtime, like every client exchange in the application.
        return *run_blocking(runtime_.executor(), as_optional(std::move(operation)));
    }

    // Runs `operation` and also reports how long it took.
    template <class T>
    std::pair<T, std::chrono::milliseconds> timed(boost::asio::awaitable<T> operation) {
        const auto start = std::chrono::steady_clock::now();
        T value = run(std::move(operation));
        return {std::move(value), std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)};
    }

    // What the phases need of the application: `events` for their progress, the runtime's lanes.
    app::AppHandle handle(app::EventSink& events) { return {state_, events, runtime_}; }

    app::AppState state_;
    app::Runtime runtime_{2};   // last: its tasks go before the state they refer to

private:
    template <class T>
    static boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> operation) {
        co_return std::optional<T>(co_await std::move(operation));
    }
};

// Reads the command line, then answers `reply` and closes.
inline FakePeer::Script answer_then_close(std::string reply) {
    return [reply](PeerSocket& socket, std::size_t) {
        socket.read_line();
        socket.send(reply);
    };
}

// Reads the command line, answers `reply` and then stays silent until the client closes.
inline FakePeer::Script answer_then_silence(std::string reply) {
    return [reply](PeerSocket& socket, std::size_t) {
        socket.read_line();
        socket.send(reply);
        socket.wait_for_close();
    };
}

}  // namespace tavrolin::testing
