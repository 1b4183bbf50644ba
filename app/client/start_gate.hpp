#pragma once
// Holds the upload streams of the both-directions phase until every download stream has been
// answered, so that both directions' payload begins together. A direction whose payload begins on
// an empty path sizes its congestion window to that path; the other, starting into the first one's
// queue, can then stay starved for seconds (seen with BBR on a 100 Mbit/s router).

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tavrolin::app {

class StartGate {
public:
    explicit StartGate(std::uint32_t arrivals_needed) : remaining_(arrivals_needed) {}

    // One stream of the opening direction is answered, or has failed: either way nobody waits for
    // it any longer. Safe from any thread.
    void arrive();

    // Returns once every arrival is in, or after `longest` (the other direction's handshake limit,
    // past which its streams have given up anyway). Streams run on several single-threaded lanes,
    // so each waiter parks on a timer of its own lane and is woken on that lane.
    boost::asio::awaitable<void> wait(std::chrono::steady_clock::duration longest);

private:
    std::mutex mutex_;
    std::uint32_t remaining_;
    std::vector<std::shared_ptr<boost::asio::steady_timer>> waiting_;
};

}  // namespace tavrolin::app
