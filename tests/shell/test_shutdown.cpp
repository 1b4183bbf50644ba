// Stopping the program in the middle of a test, as Ctrl-C or closing the window does: the browser
// face gets SIGTERM during the latency phase and during a throughput phase. It ends at once with
// status 0, the peer sees its connections closed, and under the sanitizers nothing is touched after
// it was freed (the abandoned test's tasks go while the state and the pages they report to live).

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "tests/shell/running_web_face.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_peer.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {

using app::Json;

struct Connections {
    std::atomic<int> ready = 0;
    std::atomic<int> closed = 0;
};

// Answers LATENCY with READY and then never a PONG: the latency phase lasts for its pings' limits.
// Any other command (the question for its link) is closed unanswered, as an older copy does.
FakePeer::Script silent_after_ready(Connections& connections) {
    return [&connections](PeerSocket& socket, std::size_t) {
        if (!socket.read_line().starts_with("LATENCY")) return;
        socket.send("READY\n");
        ++connections.ready;
        socket.wait_for_close();
        ++connections.closed;
    };
}

bool eventually(const std::atomic<int>& count, int expected) {
    return testing::eventually([&] { return count == expected; });
}

// Reads the page's frames until an event named `event` carries `wanted` in its payload.
void receive_until(WebPage& page, const std::string& event, const std::function<bool(const Json&)>& wanted) {
    for (;;) {
        const Json frame = page.receive(30s);
        ASSERT_FALSE(frame.contains("id")) << "the test ended before " << event << ": " << frame.dump();
        if (frame["event"] == event && wanted(frame["payload"])) return;
    }
}

// Starts a long test against `port` and waits until `phase` has begun.
void start_test_until(WebPage& page, std::uint16_t port, const std::string& phase) {
    page.send_text(Json{{"id", 1},
                        {"cmd", "run_test"},
                        {"args", {{"targetIp", "127.0.0.1"}, {"targetPort", port}, {"remoteName", "peer"},
                                  {"durationSecs", 60}, {"streams", 4}}}}
                       .dump());
    receive_until(page, "test-phase", [&](const Json& payload) { return payload == phase; });
}

void expect_clean_stop(RunningWebFace& face) {
    face.program().signal(SIGTERM);
    EXPECT_EQ(face.program().wait(20s), 0) << face.log();
    EXPECT_EQ(face.log().find("Sanitizer"), std::string::npos) << face.log();
}

TEST(StopDuringATest, InTheLatencyPhase) {
    Connections connections;
    FakePeer peer(silent_after_ready(connections));
    RunningWebFace face;
    WebPage page(face.port(), face.bridge(), {"", face.origin()});
    start_test_until(page, peer.port(), "latency");
    ASSERT_TRUE(eventually(connections.ready, 1)) << "the latency exchange never started";
    expect_clean_stop(face);
    EXPECT_TRUE(eventually(connections.closed, 1)) << "the latency connection was left open";
}

TEST(StopDuringATest, InAThroughputPhase) {
    LoopbackServer server;
    RunningWebFace face;
    WebPage page(face.port(), face.bridge(), {"", face.origin()});
    start_test_until(page, server.port(), "upload");
    // The first rate of the phase: its streams have been sending for a while.
    receive_until(page, "test-progress", [](const Json& payload) { return payload["phase"] == "upload"; });
    expect_clean_stop(face);
}

}  // namespace
}  // namespace tavrolin::testing
