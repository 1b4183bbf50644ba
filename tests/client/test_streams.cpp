// Single upload and download streams: what they count, whose count wins, and that a peer that
// stops answering or reading never holds a stream past its bounds.

#include <gtest/gtest.h>

#include <atomic>

#include "app/client/streams.hpp"
#include "tests/client/client_fixture.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using Streams = ClientTest;

// Runs one upload or download stream at a time and checks its result against the shared phase
// counter and against what the peer saw. The shared counter holds the bytes the client itself
// counted, while an upload's result may instead be the number in the server's RESULT line.
// Scripted peers finish, stall or fall silent at chosen points, and the elapsed time shows which
// limit ended the stream. The limits built here cut the wait for a result to 200 ms, so cases that
// must run into it stay short.
app::ClientLimits short_result_wait() {
    app::ClientLimits limits;
    limits.result = 200ms;
    return limits;
}

TEST_F(Streams, UploadCountsWhatTheRealServerReceived) {
    LoopbackServer server;
    auto shared = std::make_shared<app::PhaseShared>();
    const auto bytes = run(app::upload_stream(LOOPBACK, server.port(), 1, shared, {}));
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_GT(*bytes, 0u);
    // With the real server the reported count and the client's own count must agree once the
    // stream has ended.
    EXPECT_EQ(*bytes, shared->bytes.load());
}

struct ResultCase {
    const char* name;
    std::string reply;         // sent after the client's half-close
    bool stay_silent;          // keep the connection open after the reply
    std::optional<std::uint64_t> server_count;  // the stream's result; own count when empty
};

TEST_F(Streams, UploadTakesTheServerCountOnlyWhenItIsUsable) {
    // 5000 and 7000 are unrelated to what was really sent, so getting them back proves the
    // server's number was used. "RESULT 0 0" is well formed, yet its zero is passed over for the
    // client's own count. A line ended by the close instead of a newline still counts.
    const std::vector<ResultCase> cases = {
        {"server count", "RESULT 5000 900\n", false, 5000},
        {"zero count", "RESULT 0 0\n", false, std::nullopt},
        {"malformed", "RESULT many 900\n", false, std::nullopt},
        {"lower case", "result 5000 900\n", false, std::nullopt},
        {"no reply", "", false, std::nullopt},
        {"no line end, then close", "RESULT 7000 900", false, 7000},
        {"silence after the half-close", "", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Written by the peer's script and read by the test, hence atomic; declared before the
        // peer so it outlives the script that refers to it.
        std::atomic<std::uint64_t> drained{0};
        FakePeer peer([&](PeerSocket& socket, std::size_t) {
            socket.read_line();
            socket.send("READY\n");
            // Returns once the client has half-closed, so the reply below is sent when the whole
            // upload has been received.
            drained = socket.drain();
            socket.send(c.reply);
            if (c.stay_silent) socket.wait_for_close();
        });
        auto shared = std::make_shared<app::PhaseShared>();
        const auto [bytes, took] = timed(app::upload_stream(LOOPBACK, peer.port(), 1, shared, short_result_wait()));
        ASSERT_TRUE(bytes.has_value()) << c.name << ": " << bytes.error();
        EXPECT_EQ(*bytes, c.server_count.value_or(drained.load())) << c.name;
        // The shared counter keeps the bytes really sent even when the result is the server's
        // 5000.
        EXPECT_EQ(shared->bytes.load(), drained.load()) << c.name;
        // One second of test, 200 ms waiting for the result and one second of slack for a loaded
        // machine.
        EXPECT_LE(took, 1000ms + 200ms + 1000ms) << c.name;
    }
}

TEST_F(Streams, UploadStopsSendingWhenThePeerStopsReading) {
    FakePeer peer([](PeerSocket& socket, std::size_t) {
        socket.read_line();
        socket.send("READY\n");
        // The connection stays open but unread, so the socket buffers fill and the client's write
        // blocks until its limit.
        socket.stall();
    });
    auto shared = std::make_shared<app::PhaseShared>();
    const auto [bytes, took] = timed(app::upload_stream(LOOPBACK, peer.port(), 1, shared, short_result_wait()));
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // No RESULT ever comes, so the stream still succeeds, with its own count.
    EXPECT_EQ(*bytes, shared->bytes.load());
    // One second of test, the result limit for the stalled write, and again for the RESULT line.
    EXPECT_GE(took, 1000ms + 200ms);
    EXPECT_LE(took, 1000ms + 2 * 200ms + 1000ms);
}

TEST_F(Streams, DownloadCountsWhatTheRealServerSent) {
    LoopbackServer server;
    auto shared = std::make_shared<app::PhaseShared>();
    const auto bytes = run(app::download_stream(LOOPBACK, server.port(), 1, shared, {}));
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_GT(*bytes, 0u);
    EXPECT_EQ(*bytes, shared->bytes.load());
}

struct DownloadCase {
    const char* name;
    bool stay_silent;  // after the payload
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
};

TEST_F(Streams, DownloadEndsWhenThePeerClosesOrTheDurationHasPassed) {
    // A close must end the stream well before its one second is over, while silence must hold it
    // for that second and not much longer.
    const std::vector<DownloadCase> cases = {
        {"peer closes", false, 0ms, 500ms},
        {"peer falls silent", true, 1000ms, 2000ms},
    };
    for (const auto& c : cases) {
        FakePeer peer([&](PeerSocket& socket, std::size_t) {
            socket.read_line();
            // READY and the payload go out together; the expected 1000 shows that the line's own 6
            // bytes are left out and payload read along with it is not lost.
            socket.send(std::string("READY\n").append(1000, 'U'));
            if (c.stay_silent) socket.wait_for_close();
        });
        auto shared = std::make_shared<app::PhaseShared>();
        const auto [bytes, took] = timed(app::download_stream(LOOPBACK, peer.port(), 1, shared, {}));
        ASSERT_TRUE(bytes.has_value()) << c.name << ": " << bytes.error();
        EXPECT_EQ(*bytes, 1000u) << c.name;
        EXPECT_GE(took, c.at_least) << c.name;
        EXPECT_LE(took, c.at_most) << c.name;
    }
}

TEST_F(Streams, FailWithTheirLabelWhenTheCommandConnectionFails) {
    // Nothing listens here, so both streams fail while connecting, and the label at the front of
    // the text tells which direction it was.
    const auto port = unused_port();
    auto shared = std::make_shared<app::PhaseShared>();
    const auto upload = run(app::upload_stream(LOOPBACK, port, 1, shared, {}));
    const auto download = run(app::download_stream(LOOPBACK, port, 1, shared, {}));
    ASSERT_FALSE(upload.has_value());
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(upload.error(), "Upload connect failed: Connection refused");
    EXPECT_EQ(download.error(), "Download connect failed: Connection refused");
}

}  // namespace
}  // namespace tavrolin::testing
