/*
 * Each query opens its own connection, sends one request line and turns the one reply line into
 * optional figures, all under the single `limits.peer_context` limit. The public functions wrap an
 * exchange coroutine in `core::within`; the exchanges share `connect_to_peer` and `reply_to`.
 * Failures are not reported as errors: a refused connection, a closed peer or a passed limit
 * leaves the matching optional empty.
 */
#include "app/client/peer_context.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "app/client/peer_socket.hpp"
#include "app/context/context_lines.hpp"
#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Sends `request` and reads the one reply line; none when the peer closes or anything fails.
asio::awaitable<std::optional<std::string>> reply_to(tcp::socket& socket, const std::string& request,
                                                     std::size_t max_line) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request), tuple_awaitable);
    if (ec) co_return std::nullopt;
    std::string buffer;
    auto line = co_await core::read_line_text(socket, buffer, max_line);
    // An empty line counts as no reply, so the parsers are not called with empty text.
    if (!line || line->empty()) co_return std::nullopt;
    co_return std::move(*line);
}

// Whether `link_exchange` also looks up this end's link; `ask_peer_link` skips it because it
// returns the peer's side alone.
enum class LocalLink { read, skip };

// Fills `ends` as far as it gets, so what was read before the limit passed is kept.
asio::awaitable<bool> link_exchange(std::string ip, std::uint16_t port, std::size_t max_line, LocalLink local_link,
                                    LinkEnds& ends) {
    tcp::socket socket(co_await asio::this_coro::executor);
    if (auto ec = co_await connect_to_peer(socket, std::move(ip), port); ec) co_return false;
    boost::system::error_code ec;
    // Taken before the request is sent, so a peer that never answers LINK still leaves
    // `ends.local` filled. If the endpoint can't be read, it stays empty and the exchange goes on.
    if (const auto local = socket.local_endpoint(ec); !ec && local_link == LocalLink::read)
        ends.local = link_snapshot_for(local.address());
    const auto reply = co_await reply_to(socket, link_request(), max_line);
    if (reply) ends.peer = parse_link_reply(*reply);
    co_return true;
}

asio::awaitable<std::optional<DirectionTcpFigures>> sender_exchange(std::string ip, std::uint16_t port,
                                                                    std::vector<std::uint16_t> ports,
                                                                    std::size_t max_line) {
    tcp::socket socket(co_await asio::this_coro::executor);
    if (auto ec = co_await connect_to_peer(socket, std::move(ip), port); ec) co_return std::nullopt;
    const auto reply = co_await reply_to(socket, sender_request(ports), max_line);
    if (!reply) co_return std::nullopt;
    co_return parse_sender_reply(*reply);
}

}  // namespace

asio::awaitable<LinkEnds> ask_link_ends(std::string ip, std::uint16_t port, ClientLimits limits) {
    // Lives in this coroutine's frame because the exchange writes to it by reference; the result
    // of `within` is dropped since whatever was filled in is the answer.
    LinkEnds ends;
    (void)co_await core::within(link_exchange(std::move(ip), port, limits.max_line_bytes, LocalLink::read, ends),
                                limits.peer_context);
    co_return ends;
}

asio::awaitable<std::optional<LinkSnapshot>> ask_peer_link(std::string ip, std::uint16_t port, ClientLimits limits) {
    LinkEnds ends;
    (void)co_await core::within(link_exchange(std::move(ip), port, limits.max_line_bytes, LocalLink::skip, ends),
                                limits.peer_context);
    co_return std::move(ends.peer);
}

asio::awaitable<std::optional<DirectionTcpFigures>> ask_sender_figures(std::string ip, std::uint16_t port,
                                                                       std::vector<std::uint16_t> ports,
                                                                       ClientLimits limits) {
    // Checked before connecting, so an empty or oversized port list costs no connection.
    if (ports.empty() || ports.size() > MAX_SENDER_PORTS) co_return std::nullopt;
    auto figures = co_await core::within(sender_exchange(std::move(ip), port, std::move(ports), limits.max_line_bytes),
                                         limits.peer_context);
    // Two layers of optional: the outer is empty when the limit passed, the inner when the
    // exchange itself got no figures.
    if (!figures) co_return std::nullopt;
    co_return std::move(*figures);
}

}  // namespace tavrolin::app
