#pragma once
// Payload loops ask the kernel directly while the socket has room or data, and go through the
// runtime's reactor only when it would block, or after a few direct calls in a row. Every trip
// through the runtime costs an operation object, a queued completion and a lock, about a quarter
// of a fast stream's time; the regular trip stays because that is where a stream yields its lane
// to the others and where a time limit can cancel it.

#include <cstdint>

#include <boost/asio/ip/tcp.hpp>

namespace tavrolin::core {

inline constexpr std::uint32_t MAX_PROMPT_STEPS = 8;

struct PromptStreak {
    bool enabled = false;   // direct calls on the socket report would_block instead of waiting
    std::uint32_t steps = 0;

    bool may_try_now() const { return enabled && steps < MAX_PROMPT_STEPS; }
    void took_step() { ++steps; }
    void went_through_runtime() { steps = 0; }
};

inline PromptStreak prompt_streak_for(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    return {!ec};
}

}  // namespace tavrolin::core
