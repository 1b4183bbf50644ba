// The HELLO probe against the real server and against peers that close or stay silent.

#include <gtest/gtest.h>

#include "app/client/probe.hpp"
#include "tests/client/client_fixture.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using ProbePeer = ClientTest;

// Checks both what the probe returns and how long it takes. The real server must yield version 2
// with its one capability, while bad peers must yield an empty optional, not an error text.
// Elapsed time tells the reasons apart: a close or a refusal ends the probe at once, and only a
// peer that keeps the connection open may use up the probe's time limit.
TEST_F(ProbePeer, LearnsVersionAndCapabilitiesFromTheRealServer) {
    LoopbackServer server;
    const auto caps = run(app::probe_peer(LOOPBACK, server.port()));
    ASSERT_TRUE(caps.has_value());
    EXPECT_EQ(*caps, (app::PeerCaps{2, {"multistream"}}));
}

struct ProbeCase {
    const char* name;
    FakePeer::Script peer;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
};

TEST_F(ProbePeer, GivesNothingForBadPeersWithoutWaitingLongerThanNeeded) {
    // The 1400 ms lower bound shows that a silent peer is really waited for, and the 500 ms upper
    // bound that a close or a wrong answer is not.
    const std::vector<ProbeCase> cases = {
        {"closes at once", [](PeerSocket&, std::size_t) {}, 0ms, 500ms},
        {"closes after the request", answer_then_close(""), 0ms, 500ms},
        {"answers in lower case", answer_then_close("hello 2 multistream\n"), 0ms, 500ms},
        {"never answers", [](PeerSocket& s, std::size_t) { s.wait_for_close(); }, 1400ms, 2500ms},
        {"sends half a line and stalls", answer_then_silence("HELLO 2"), 1400ms, 2500ms},
    };
    for (const auto& c : cases) {
        FakePeer peer(c.peer);
        const auto [caps, took] = timed(app::probe_peer(LOOPBACK, peer.port()));
        EXPECT_FALSE(caps.has_value()) << c.name;
        EXPECT_GE(took, c.at_least) << c.name;
        EXPECT_LE(took, c.at_most) << c.name;
    }
}

TEST_F(ProbePeer, GivesNothingAtOnceWhenNobodyListens) {
    const auto [caps, took] = timed(app::probe_peer(LOOPBACK, unused_port()));
    EXPECT_FALSE(caps.has_value());
    EXPECT_LE(took, 500ms);
}

TEST_F(ProbePeer, GivesNothingForAReplyLongerThanTheLineLimit) {
    // The peer stays silent after this line, so finishing within 1000 ms, below the 1400 ms a
    // stalled peer costs, shows that the length ended the probe and not the time limit.
    FakePeer peer(answer_then_silence(std::string("HELLO 2 ").append(10000, 'x').append("\n")));
    const auto [caps, took] = timed(app::probe_peer(LOOPBACK, peer.port()));
    EXPECT_FALSE(caps.has_value());
    EXPECT_LE(took, 1000ms);
}

}  // namespace
}  // namespace tavrolin::testing
