/*
 * Keeps one entry per client endpoint, moving it from running to finished and then out to whoever
 * asks. A stream enters with its start reading, gains its end reading when it finishes, and leaves
 * through a take, by expiry or when room is needed. The public methods hold one mutex throughout,
 * so a poll never sees an entry half moved.
 */
#include "app/context/sent_streams.hpp"

#include <algorithm>

namespace tavrolin::app {

// Call with mutex_ held. Stopping at the first fresh entry is enough because the oldest is in
// front.
void SentStreams::forget_expired(Clock::time_point now) {
    while (!entries_.empty() && now - entries_.front().stored > keep_for_) entries_.pop_front();
}

void SentStreams::began(const boost::asio::ip::tcp::endpoint& client, const TcpInfoReading& start,
                        Clock::time_point now) {
    std::lock_guard lock(mutex_);
    forget_expired(now);
    // A port reused by the same client replaces what its earlier connection left.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.client == client; });
    // With zero capacity the loop below would pop from an empty deque.
    if (capacity_ == 0) return;
    while (entries_.size() >= capacity_) entries_.pop_front();
    entries_.push_back({client, {start, {}}, false, now});
}

void SentStreams::ended(const boost::asio::ip::tcp::endpoint& client, const std::optional<TcpInfoReading>& end,
                        Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.client == client && !e.finished; });
    if (entry == entries_.end()) return;
    if (!end) {
        entries_.erase(entry);
        return;
    }
    // Moved to the back: entries stay in the order they were stored, so the oldest is in front.
    Entry done = std::move(*entry);
    entries_.erase(entry);
    done.readings.end = *end;
    done.finished = true;
    // Restarts the keeping time, so a long stream still gets its full stay after finishing.
    done.stored = now;
    entries_.push_back(std::move(done));
}

SentStreams::Found SentStreams::take(const boost::asio::ip::address& client, std::span<const std::uint16_t> ports,
                                     Clock::time_point now) {
    std::lock_guard lock(mutex_);
    forget_expired(now);
    Found found;
    for (const auto port : ports) {
        const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.client.address() == client && e.client.port() == port;
        });
        // Unknown ports are not counted as running, so a polling caller does not wait for them.
        if (entry == entries_.end()) continue;
        if (!entry->finished) {
            ++found.running;
            continue;
        }
        found.finished.push_back(entry->readings);
        entries_.erase(entry);
    }
    return found;
}

std::size_t SentStreams::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace tavrolin::app
