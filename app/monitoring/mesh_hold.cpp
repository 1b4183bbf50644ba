/*
 * Lets one computer reserve another's test lock over a short text exchange. On the serving side
 * `mesh_hold_hooks` puts `MeshHolds::answer` in front of the server's earlier command handler; a
 * granted hold is a `TestLock` kept in `held_` under a random token, until RELEASE or the timer
 * started with it erases the entry. `ask_hold` and `release_hold` are the asking side and open a
 * new connection for each request. `mutex_` guards the plan's hosts, the time limit and the held
 * locks.
 */
#include "app/monitoring/mesh_hold.hpp"

#include <algorithm>
#include <charconv>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "app/client/peer_socket.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/line_tokens.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A hold's question and answer are one short line each; a peer slower than this is treated as one
// that does not know the command.
constexpr auto HOLD_EXCHANGE_LIMIT = std::chrono::seconds(5);
constexpr std::size_t HOLD_LINE_LIMIT = 256;

std::string new_token() {
    std::random_device seed;
    std::mt19937_64 draw((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    return fmt::format("{:016x}", draw());
}

// The whole text must be digits: "30s", "-5", "" and a number beyond 64 bits give nothing.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

asio::ip::address plain(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// The weak pointer keeps a waiting timer from prolonging the life of `MeshHolds`. If RELEASE came
// first, the token is gone and `release` does nothing.
asio::awaitable<void> expire_hold(std::weak_ptr<MeshHolds> holds, std::string token, std::chrono::seconds after) {
    asio::steady_timer timer(co_await asio::this_coro::executor, after);
    co_await timer.async_wait(tuple_awaitable);
    if (auto alive = holds.lock()) alive->release(token);
}

asio::awaitable<std::optional<std::string>> exchange(std::string ip, std::uint16_t port, std::string request) {
    tcp::socket socket(co_await asio::this_coro::executor);
    if (auto ec = co_await connect_to_peer(socket, std::move(ip), port); ec) co_return std::nullopt;
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request), tuple_awaitable);
    if (ec) co_return std::nullopt;
    std::string buffer;
    auto line = co_await core::read_line_text(socket, buffer, HOLD_LINE_LIMIT);
    if (!line) co_return std::nullopt;
    co_return std::move(*line);
}

// Folds a timeout and a failed exchange into one empty answer, so callers handle both alike.
asio::awaitable<std::optional<std::string>> exchange_within(std::string ip, std::uint16_t port, std::string request) {
    auto reply = co_await core::within(exchange(std::move(ip), port, std::move(request)), HOLD_EXCHANGE_LIMIT);
    if (!reply) co_return std::nullopt;
    co_return std::move(*reply);
}

}  // namespace

// Replaces the earlier hosts and limit together. Until the first call the list is empty and nobody
// is granted a hold; holds already given are not touched.
void MeshHolds::allow(std::vector<asio::ip::address> hosts, std::chrono::seconds longest) {
    for (auto& host : hosts) host = plain(host);
    std::lock_guard guard(mutex_);
    allowed_ = std::move(hosts);
    longest_ = longest;
}

bool MeshHolds::allowed(const asio::ip::address& asker) const {
    return std::find(allowed_.begin(), allowed_.end(), plain(asker)) != allowed_.end();
}

// Tells a refused asker apart from a busy machine, since `answer` sends BUSY only for the latter.
// A test lock that cannot be taken, for whatever reason, counts as busy.
MeshHolds::Grant MeshHolds::grant(const asio::ip::address& asker) {
    std::lock_guard guard(mutex_);
    if (!allowed(asker)) return {};
    if (server_.transferring()) return {true, std::nullopt};
    auto lock = take_test_lock(db_path_);
    if (!lock) return {true, std::nullopt};
    auto token = new_token();
    held_.emplace(token, std::move(*lock));
    return {true, std::move(token)};
}

bool MeshHolds::release(const std::string& token) {
    std::lock_guard guard(mutex_);
    return held_.erase(token) > 0;
}

asio::awaitable<std::optional<std::string>> MeshHolds::answer(std::string command, asio::ip::address asker) {
    const auto words = core::split_white_space(command);
    if (words.size() != 2) co_return std::nullopt;
    if (words[0] == RELEASE_COMMAND) {
        {
            // Locked in a block of its own: `release` below takes the same mutex, which is not
            // recursive.
            std::lock_guard guard(mutex_);
            if (!allowed(asker)) co_return std::nullopt;
        }
        // The result is ignored, so a release that comes twice, or after the timer, is still
        // answered RELEASED.
        release(std::string(words[1]));
        co_return std::string(RELEASED_REPLY) + "\n";
    }
    const auto asked = words[0] == HOLD_COMMAND ? whole_number(words[1]) : std::nullopt;
    if (!asked || *asked == 0) co_return std::nullopt;
    auto granted = grant(asker);
    if (!granted.asker_allowed) co_return std::nullopt;
    if (!granted.token) co_return std::string(BUSY_REPLY) + "\n";
    std::chrono::seconds lease{0};
    {
        // Never longer than the plan's own test: an owner cannot keep a peer for more than a run.
        std::lock_guard guard(mutex_);
        // Asking for 600 with a limit of 30 gives 30. The inner minimum works on unsigned 64-bit
        // numbers, so a huge request is cut down before it becomes signed seconds.
        lease = std::min(std::chrono::seconds(std::min<std::uint64_t>(*asked, longest_.count())), longest_);
    }
    // Started before the reply goes out, so the hold ends even if the asker never reads it.
    asio::co_spawn(co_await asio::this_coro::executor, expire_hold(weak_from_this(), *granted.token, lease),
                   asio::detached);
    co_return fmt::format("{} {}\n", HELD_REPLY, *granted.token);
}

core::ServerHooks mesh_hold_hooks(std::shared_ptr<MeshHolds> holds, core::ServerHooks hooks) {
    // Taken out first, because the new handler replaces it in the same field and calls it later.
    auto before = std::move(hooks.answer_command);
    hooks.answer_command = [holds, before](std::string command,
                                           core::ConnectionEnds ends) -> asio::awaitable<std::optional<std::string>> {
        // Passes a copy, as `before` still needs the command when `answer` returns nothing.
        if (auto reply = co_await holds->answer(command, ends.remote.address())) co_return reply;
        if (before) co_return co_await before(std::move(command), ends);
        co_return std::nullopt;
    };
    return hooks;
}

asio::awaitable<PeerHold> ask_hold(std::string ip, std::uint16_t port, std::chrono::seconds length) {
    auto reply = co_await exchange_within(std::move(ip), port, fmt::format("{} {}\n", HOLD_COMMAND, length.count()));
    if (!reply) co_return PeerHold{};
    const auto words = core::split_white_space(*reply);
    if (words.size() == 1 && words[0] == BUSY_REPLY) co_return PeerHold{HoldAnswer::busy, {}};
    // A reply of another shape, or with a longer token, counts as unanswered. `new_token` makes 16
    // characters.
    if (words.size() == 2 && words[0] == HELD_REPLY && words[1].size() <= 64)
        co_return PeerHold{HoldAnswer::held, std::string(words[1])};
    co_return PeerHold{};
}

// The reply is dropped: if the release is lost, the peer's own timer ends the hold.
asio::awaitable<void> release_hold(std::string ip, std::uint16_t port, std::string token) {
    (void)co_await exchange_within(std::move(ip), port, fmt::format("{} {}\n", RELEASE_COMMAND, token));
}

}  // namespace tavrolin::app
