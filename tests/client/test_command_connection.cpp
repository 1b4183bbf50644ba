// The command connection: exactly "READY\n" is accepted, everything else fails with a labelled
// text, and neither a closing nor a silent peer holds it for long.

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>

#include "app/client/command_connection.hpp"
#include "core/protocol.hpp"
#include "tests/client/client_fixture.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using CommandConnection = ClientTest;

// Only the handshake is shortened, so that the row with a silent peer ends after about a second;
// the other limits keep their defaults.
app::ClientLimits short_handshake() {
    app::ClientLimits limits;
    limits.handshake = 1000ms;  // room for a slow (sanitizer) build to answer first
    return limits;
}

// Returns the `extra` bytes that follow the READY line. A failed handshake comes back as the
// Result's error, while a failed read throws.
boost::asio::awaitable<Result<std::string>> connect_then_read(std::uint16_t port, std::size_t extra,
                                                              app::ClientLimits limits = {}) {
    auto socket = co_await app::connect_and_send_cmd(LOOPBACK, port, "DOWNLOAD 1\n", "Download", limits);
    if (!socket) co_return fail(socket.error());
    std::string behind(extra, '\0');
    // Waits for exactly that many bytes and has no time limit: had the handshake swallowed one,
    // the test would hang here and not get a shorter text.
    co_await boost::asio::async_read(*socket, boost::asio::buffer(behind), boost::asio::use_awaitable);
    co_return behind;
}

TEST_F(CommandConnection, LeavesPayloadBehindReadyUnread) {
    // Acknowledgement and payload leave in one send, so the payload may already have arrived while
    // READY is being read. A handshake that read ahead would lose it.
    FakePeer peer(answer_then_silence("READY\nUUUU"));
    const auto behind = run(connect_then_read(peer.port(), 4));
    ASSERT_TRUE(behind.has_value()) << behind.error();
    EXPECT_EQ(*behind, "UUUU");
}

TEST_F(CommandConnection, IsAcknowledgedByTheRealServer) {
    LoopbackServer server;
    const auto behind = run(connect_then_read(server.port(), 3));
    ASSERT_TRUE(behind.has_value()) << behind.error();
    EXPECT_EQ(*behind, "UUU");
}

// Rows that must fail by content end within 900 ms, below the 1000 ms handshake limit, so a
// timeout cannot pass for them.
struct FailureCase {
    const char* name;
    FakePeer::Script peer;
    std::string error;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
};

TEST_F(CommandConnection, FailsWithTheLabelledTextOfTheStep) {
    // The handshake takes six bytes, the length of "READY\n", and judges those. "READY\r\n"
    // therefore shows up without its line feed and "NOPE!!\n" without its own, while the six bytes
    // of the invalid UTF-8 row include it. The bad byte is replaced by U+FFFD in the text.
    const std::vector<FailureCase> cases = {
        {"carriage return before the line feed", answer_then_silence("READY\r\n"),
         "Upload expected READY, got: READY\r", 0ms, 900ms},
        {"something else", answer_then_silence("NOPE!!\n"), "Upload expected READY, got: NOPE!!", 0ms, 900ms},
        {"invalid UTF-8", answer_then_silence("READ\xFF\n"), "Upload expected READY, got: READ\xEF\xBF\xBD\n", 0ms,
         900ms},
        {"four bytes and a close", answer_then_close("READ"), "Upload read READY failed: early eof", 0ms, 900ms},
        {"closes at once", [](PeerSocket&, std::size_t) {}, "Upload read READY failed: early eof", 0ms, 900ms},
        {"never answers", [](PeerSocket& s, std::size_t) { s.wait_for_close(); },
         "Upload read READY failed: Connection timed out", 950ms, 2500ms},
    };
    for (const auto& c : cases) {
        FakePeer peer(c.peer);
        const auto [socket, took] =
            timed(app::connect_and_send_cmd(LOOPBACK, peer.port(), "UPLOAD 1\n", "Upload", short_handshake()));
        ASSERT_FALSE(socket.has_value()) << c.name;
        EXPECT_EQ(socket.error(), c.error) << c.name;
        EXPECT_GE(took, c.at_least) << c.name;
        EXPECT_LE(took, c.at_most) << c.name;
    }
}

TEST_F(CommandConnection, FailsToConnectWhereNobodyListens) {
    // The command and the label differ on purpose of the check below: the error text takes the
    // label.
    const auto socket = run(app::connect_and_send_cmd(LOOPBACK, unused_port(), "UPLOAD 1\n", "Download"));
    ASSERT_FALSE(socket.has_value());
    EXPECT_EQ(socket.error(), "Download connect failed: Connection refused");
}

}  // namespace
}  // namespace tavrolin::testing
