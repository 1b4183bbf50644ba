/*
 * Finds out, on a connection of its own, whether the far end speaks another protocol, and words
 * the error if so. examine connects, sends HELLO and sorts the answer; only a peer that stays
 * silent is then tested for an iperf3 server by topping up the bytes sent to a full cookie. An
 * empty result does not prove a Tavrolin peer: failures to connect or send also give it, leaving
 * the report to the test's own steps.
 */
#include "app/client/foreign_peer.hpp"

#include <array>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "app/client/peer_socket.hpp"
#include "core/address_text.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/protocol.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Most bytes taken while looking for the end of the answer's line; a longer line counts as some
// other protocol.
constexpr std::size_t HELLO_ANSWER_BOUND = 8192;

// `line` lets the test go ahead and also covers a failed read or an empty close; `silence` leads
// on to the iperf3 check; `other` marks the peer as foreign at once.
enum class HelloAnswer { line, silence, other };

asio::awaitable<HelloAnswer> hello_answer(tcp::socket& socket, std::chrono::steady_clock::duration limit) {
    std::string buffer;
    auto line = co_await core::within(core::read_line(socket, buffer, HELLO_ANSWER_BOUND), limit);
    if (!line) co_return HelloAnswer::silence;
    // A failed read or a close without a word: a busy or older copy does that, so the test's own
    // steps say what happened.
    if (!*line || (*line)->text.empty()) co_return HelloAnswer::line;
    const auto& text = (*line)->text;
    // Text counts as a HELLO answer only if its line was ended, stayed within the bound and is
    // valid UTF-8. What the line says is not checked here.
    if ((*line)->too_long || (*line)->ended_stream || !core::is_valid_utf8(text)) co_return HelloAnswer::other;
    co_return HelloAnswer::line;
}

// `sent` is the number of bytes the peer already has from HELLO, which count towards the cookie.
// With a 37-byte cookie and 20 bytes sent, 17 zero bytes follow; if enough were sent already the
// filler is empty, and the unsigned subtraction cannot wrap.
asio::awaitable<bool> answers_like_iperf3(tcp::socket& socket, std::size_t sent,
                                          std::chrono::steady_clock::duration limit) {
    // An iperf3 server reads a whole cookie before it answers anything.
    const std::string filler(iperf3::COOKIE_SIZE > sent ? iperf3::COOKIE_SIZE - sent : 0, '\0');
    auto [write_ec, written] = co_await asio::async_write(socket, asio::buffer(filler), tuple_awaitable);
    if (write_ec) co_return false;
    std::array<unsigned char, 1> state{};
    auto read = co_await core::within(socket.async_read_some(asio::buffer(state), tuple_awaitable), limit);
    // Silence after a full cookie counts as "not iperf3", the same as a failed or closed read
    // below.
    if (!read) co_return false;
    const auto [ec, n] = *read;
    co_return !ec && n == 1 && is_iperf3_first_state(state[0]);
}

asio::awaitable<std::optional<std::string>> examine(std::string ip, std::uint16_t port, ForeignPeerLimits limits) {
    tcp::socket socket(co_await asio::this_coro::executor);
    auto connected = co_await core::within(connect_to_peer(socket, ip, port), limits.hello);
    // Two failures in one test: an empty `connected` is the time limit, and a set error code
    // inside it is a refused or failed connect.
    if (!connected || *connected) co_return std::nullopt;
    const std::string hello = core::hello_request(core::PROTOCOL_VERSION);
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(hello), tuple_awaitable);
    if (ec) co_return std::nullopt;
    const auto answer = co_await hello_answer(socket, limits.hello);
    if (answer == HelloAnswer::line) co_return std::nullopt;
    // The && keeps the cookie bytes from being sent to a peer that has already answered with
    // something else.
    const bool iperf3 = answer == HelloAnswer::silence &&
                        co_await answers_like_iperf3(socket, hello.size(), limits.state_byte);
    // The port alone is enough for the hint: a peer on iperf3's default port gets it even when no
    // state byte came.
    co_return foreign_peer_text(ip, port, iperf3 || port == iperf3::DEFAULT_PORT);
}

}  // namespace

std::string foreign_peer_text(std::string_view host, std::uint16_t port, bool looks_like_iperf3) {
    const auto where = core::host_port_text(host, port);
    if (!looks_like_iperf3) return fmt::format("{} is not a Tavrolin peer", where);
    return fmt::format("{} is not a Tavrolin peer; it looks like an iperf3 server: try iperf3://{}", where, where);
}

// A byte outside these three states, such as a letter from a text greeting, gives false.
bool is_iperf3_first_state(unsigned char byte) {
    const auto state = static_cast<iperf3::State>(byte);
    return state == iperf3::PARAM_EXCHANGE || state == iperf3::ACCESS_DENIED || state == iperf3::SERVER_ERROR;
}

asio::awaitable<std::optional<std::string>> check_foreign_peer(std::string ip, std::uint16_t port,
                                                               ForeignPeerLimits limits) {
    co_return co_await examine(std::move(ip), port, limits);
}

}  // namespace tavrolin::app
