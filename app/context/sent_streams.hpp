#pragma once
// The server's memory of the DOWNLOAD streams it sent: TCP's figures at each stream's start and
// end, kept until the client asks for them after its phase. Bounded and expiring, so clients that
// never ask (older copies) cost nothing lasting; thread-safe, as connections run on several lanes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "app/netif/tcp_figures.hpp"

namespace tavrolin::app {

class SentStreams {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t DEFAULT_CAPACITY = 1024;
    static constexpr Clock::duration DEFAULT_KEEP_FOR = std::chrono::minutes(2);

    explicit SentStreams(std::size_t capacity = DEFAULT_CAPACITY, Clock::duration keep_for = DEFAULT_KEEP_FOR)
        : capacity_(capacity), keep_for_(keep_for) {}

    void began(const boost::asio::ip::tcp::endpoint& client, const TcpInfoReading& start,
               Clock::time_point now = Clock::now());
    // Without an end reading the stream is forgotten.
    void ended(const boost::asio::ip::tcp::endpoint& client, const std::optional<TcpInfoReading>& end,
               Clock::time_point now = Clock::now());

    struct Found {
        std::vector<StreamTcpReadings> finished;  // handed over once, then forgotten
        std::size_t running = 0;                  // asked for but still sending
    };
    Found take(const boost::asio::ip::address& client, std::span<const std::uint16_t> ports,
               Clock::time_point now = Clock::now());

    std::size_t size() const;

private:
    struct Entry {
        boost::asio::ip::tcp::endpoint client;
        StreamTcpReadings readings;
        bool finished = false;
        Clock::time_point stored;
    };

    void forget_expired(Clock::time_point now);

    std::size_t capacity_;
    Clock::duration keep_for_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;  // oldest first
};

}  // namespace tavrolin::app
