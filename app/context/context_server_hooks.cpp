#include "app/context/context_server_hooks.hpp"

#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/line_tokens.hpp"
#include "app/context/context_lines.hpp"
#include "app/netif/link_snapshot.hpp"
#include "app/netif/tcp_info.hpp"
#include "core/awaitable_token.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;

namespace {

// A client asks right after its phase; a stream whose last write is still under way then is
// given this long to finish before the answer goes out without it.
constexpr auto RUNNING_STREAM_WAIT = std::chrono::seconds(1);
constexpr auto RUNNING_STREAM_POLL = std::chrono::milliseconds(20);

// The reading is a handful of sysfs files and, for Wi-Fi, two netlink requests: well under a
// millisecond, so it runs on the connection's lane.
std::string answer_link(const core::ConnectionEnds& ends) {
    const auto snapshot = link_snapshot_for(ends.local.address());
    return link_reply(snapshot.value_or(LinkSnapshot{}));
}

asio::awaitable<std::string> answer_sender(SentStreams& sent_streams, const core::ConnectionEnds& ends,
                                           std::vector<std::uint16_t> ports) {
    const auto give_up = std::chrono::steady_clock::now() + RUNNING_STREAM_WAIT;
    std::vector<StreamTcpReadings> finished;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        auto found = sent_streams.take(ends.remote.address(), ports);
        finished.insert(finished.end(), found.finished.begin(), found.finished.end());
        if (found.running == 0 || std::chrono::steady_clock::now() >= give_up) break;
        timer.expires_after(RUNNING_STREAM_POLL);
        auto [ec] = co_await timer.async_wait(tuple_awaitable);
        if (ec) break;
    }
    co_return sender_reply(combine_tcp_readings(finished), finished.size());
}

}  // namespace

core::ServerHooks context_server_hooks(std::shared_ptr<SentStreams> sent_streams, core::ServerHooks hooks) {
    hooks.answer_command = [sent_streams, before = std::move(hooks.answer_command)](
                               std::string command,
                               core::ConnectionEnds ends) -> asio::awaitable<std::optional<std::string>> {
        const auto words = core::split_white_space(command);
        if (words.size() == 1 && words.front() == LINK_COMMAND) co_return answer_link(ends);
        if (auto ports = parse_sender_request(command))
            co_return co_await answer_sender(*sent_streams, ends, std::move(*ports));
        // Commands the caller's hooks answer (a fleet's holds) come after the link's own.
        if (before) co_return co_await before(std::move(command), ends);
        co_return std::nullopt;
    };
    hooks.download_began = [sent_streams](int native_socket,
                                          const core::ConnectionEnds& ends) -> core::ServerHooks::DownloadEnded {
        auto start = read_tcp_info(native_socket);
        if (!start) return {};
        sent_streams->began(ends.remote, *start);
        return [sent_streams, client = ends.remote](int socket) {
            auto end = read_tcp_info(socket);
            sent_streams->ended(client, end ? std::optional(*end) : std::nullopt);
        };
    };
    return hooks;
}

}  // namespace tavrolin::app
