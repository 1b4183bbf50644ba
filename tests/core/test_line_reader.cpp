// The bounded line reader both ends of a connection use, over a loopback socket: lines split
// however the bytes arrive, what came behind a line kept for the next read, the end of the stream,
// and lines that outgrow the buffer.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/awaitable_token.hpp"
#include "core/line_reader.hpp"
#include "tests/client/client_fixture.hpp"

namespace tavrolin::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using LineReaderTest = ClientTest;

// Sends `bytes`, then ends its stream or keeps the connection open until the reader leaves.
FakePeer::Script sends(std::string bytes, bool then_close) {
    return [bytes, then_close](PeerSocket& socket, std::size_t) {
        socket.send(bytes);
        if (then_close)
            socket.shutdown_send();
        else
            socket.wait_for_close();
    };
}

std::string describe(const Result<core::Line>& line) {
    if (!line) return "error: " + line.error();
    if (line->too_long) return "too long";
    return (line->ended_stream ? "end: " : "line: ") + line->text;
}

// Connects and makes `reads` reads through one buffer, each described as above.
asio::awaitable<std::vector<std::string>> read_lines(std::uint16_t port, std::size_t max_bytes, std::size_t reads) {
    tcp::socket socket(co_await asio::this_coro::executor);
    const tcp::endpoint peer(asio::ip::make_address(LOOPBACK), port);
    auto [ec] = co_await socket.async_connect(peer, tuple_awaitable);
    if (ec) co_return std::vector<std::string>{"connect failed: " + ec.message()};
    std::string buffer;
    std::vector<std::string> seen;
    for (std::size_t read = 0; read < reads; ++read) {
        auto line = co_await core::read_line(socket, buffer, max_bytes);
        seen.push_back(describe(line));
    }
    co_return seen;
}

TEST_F(LineReaderTest, ReadsLinesTheEndOfTheStreamAndOverlongLines) {
    struct Case {
        const char* name;
        std::string bytes;
        bool then_close;
        std::vector<std::string> reads;
    };
    const std::vector<Case> cases{
        {"two lines in one write", "READY\nPONG\n", true, {"line: READY\n", "line: PONG\n", "end: "}},
        {"a last line without its feed", "RESULT 5 7\nPONG", true, {"line: RESULT 5 7\n", "end: PONG"}},
        {"nothing at all", "", true, {"end: "}},
        {"a line that fills the buffer exactly", "123456789012345\nx\n", true,
         {"line: 123456789012345\n", "line: x\n"}},
        {"one byte over the bound", "1234567890123456\n", false, {"too long"}},
        {"no feed in sight", std::string(100, 'a'), false, {"too long"}},
        {"blank lines", "\n\r\n", true, {"line: \n", "line: \r\n", "end: "}},
    };
    for (const auto& c : cases) {
        FakePeer peer(sends(c.bytes, c.then_close));
        EXPECT_EQ(run(read_lines(peer.port(), 16, c.reads.size())), c.reads) << c.name;
    }
}

// What read_line_text makes of each: the line, the rest at the end, or the overlong text.
asio::awaitable<Result<std::string>> read_line_text_once(std::uint16_t port, std::string what) {
    tcp::socket socket(co_await asio::this_coro::executor);
    const tcp::endpoint peer(asio::ip::make_address(LOOPBACK), port);
    auto [ec] = co_await socket.async_connect(peer, tuple_awaitable);
    if (ec) co_return fail("connect failed: " + ec.message());
    std::string buffer;
    if (what.empty()) co_return co_await core::read_line_text(socket, buffer, 16);
    co_return co_await core::read_line_text(socket, buffer, 16, what);
}

TEST_F(LineReaderTest, LineTextNamesAnOverlongLineAsItsCallerSaysIt) {
    struct Case {
        std::string bytes;
        bool then_close;
        std::string what;
        std::string outcome;
    };
    for (const auto& [bytes, then_close, what, outcome] : std::vector<Case>{
             {"PONG\nrest", true, "", "PONG\n"},
             {"PON", true, "", "PON"},
             {std::string(40, 'x'), false, "", "error: line longer than 16 bytes"},
             {std::string(40, 'x'), false, "ping line", "error: ping line longer than 16 bytes"},
             {std::string(40, 'x'), false, "command line", "error: command line longer than 16 bytes"}}) {
        FakePeer peer(sends(bytes, then_close));
        const auto line = run(read_line_text_once(peer.port(), what));
        EXPECT_EQ(line ? *line : "error: " + line.error(), outcome) << bytes;
    }
}

}  // namespace
}  // namespace tavrolin::testing
