// The commands answered at once, from memory or the operating system.

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>

#include "app/netif/local_ip.hpp"
#include "app/lib/switch_setting.hpp"
#include "tests/commands/dispatch_fixture.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {

using app::Json;

// The id is also used to build the name, so it is copied here and not moved; moving it could leave
// the name built from an emptied string.
app::Peer peer(std::string id, std::optional<std::string> version, std::optional<std::uint32_t> proto) {
    return {id, "name of " + id, "192.168.1.20", 15201, std::move(version), proto};
}

TEST(DispatchGetPeers, AnswersAnEmptyListBeforeAnyPeerIsFound) {
    DispatchFixture backend;
    auto answer = backend.call("get_peers");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Json::array());
}

// The peers are stored with b before a, so an answer sorted by id would fail. Comparing the
// compact text also fixes the order of the keys and shows that an unset version or proto is
// written as null, not left out.
TEST(DispatchGetPeers, AnswersTheListInItsOrderWithNullsForMissingFields) {
    DispatchFixture backend;
    backend.state().peers.set({peer("b._tavrolin._tcp.local.", "0.2.5", 2), peer("a._tavrolin._tcp.local.", {}, {})});
    auto answer = backend.call("get_peers");
    ASSERT_TRUE(answer);
    EXPECT_EQ(app::dump_compact(*answer),
              R"([{"id":"b._tavrolin._tcp.local.","name":"name of b._tavrolin._tcp.local.","ip":"192.168.1.20","port":15201,"version":"0.2.5","proto":2},)"
              R"({"id":"a._tavrolin._tcp.local.","name":"name of a._tavrolin._tcp.local.","ip":"192.168.1.20","port":15201,"version":null,"proto":null}])");
}

TEST(DispatchFixedAnswers, ServerPortAndConnectionCount) {
    DispatchFixture backend;
    LoopbackServer server;
    // A connection being served does not change the count: the server keeps none.
    BlockingClient busy(server.port());
    // Reading READY proves that the server has taken up this connection before the count is asked
    // for. Without the wait, a count of 0 could merely mean that the server had not got to it yet.
    busy.send("LATENCY 5\n");
    EXPECT_EQ(busy.read_line(), "READY\n");

    auto port = backend.call("get_server_port");
    ASSERT_TRUE(port);
    EXPECT_EQ(app::dump_compact(*port), "15201");
    auto count = backend.call("get_connection_count");
    ASSERT_TRUE(count);
    EXPECT_EQ(app::dump_compact(*count), "0");
}

TEST(DispatchGetLocalIp, AnswersTheRoutedAddressAsDottedDecimal) {
    DispatchFixture backend;
    auto answer = backend.call("get_local_ip");
    ASSERT_TRUE(answer);
    // Checked first because get<std::string>() throws on a value of another JSON type.
    ASSERT_TRUE(answer->is_string());
    boost::system::error_code ec;
    // The overload with an error code turns a malformed address into a failed expectation instead
    // of an exception.
    const auto address = boost::asio::ip::make_address_v4(answer->get<std::string>(), ec);
    EXPECT_FALSE(ec) << *answer;
    EXPECT_FALSE(address.is_unspecified());
    EXPECT_EQ(answer->get<std::string>(), app::local_ip());
}

// An unreachable peer is an ordinary answer: the call succeeds and carries null, so a caller must
// look at the value and not just at whether the call failed.
TEST(DispatchProbePeer, AnswersTheCapabilitiesOrNull) {
    DispatchFixture backend;
    LoopbackServer server;
    auto caps = backend.call("probe_peer", {{"ip", "127.0.0.1"}, {"port", server.port()}});
    ASSERT_TRUE(caps);
    EXPECT_EQ(app::dump_compact(*caps), R"({"proto":2,"caps":["multistream"]})");

    // A port where nothing listens: a free one, found by binding and letting go.
    std::uint16_t closed_port = 0;
    {
        boost::asio::io_context io;
        // Port 0 lets the operating system choose a free port. The inner scope closes the acceptor
        // before the probe, since an acceptor still listening could let the connection be made.
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
        closed_port = probe.local_endpoint().port();
    }
    auto nothing = backend.call("probe_peer", {{"ip", "127.0.0.1"}, {"port", closed_port}});
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, Json(nullptr));
}

TEST(DispatchProbePeer, TakesIpv6WithOrWithoutBracketsAndAnswersNullForAnUnusableAddress) {
    DispatchFixture backend;
    // The server must listen on IPv6 too, because the first loop reaches it through ::1.
    LoopbackServer server({}, LoopbackServer::Families::Ipv4AndIpv6);
    // Three spellings of the same loopback address, the last with its zeros partly written out.
    for (const char* ip : {"::1", "[::1]", "0:0::1"}) {
        auto caps = backend.call("probe_peer", {{"ip", ip}, {"port", server.port()}});
        ASSERT_TRUE(caps) << ip;
        EXPECT_EQ(app::dump_compact(*caps), R"({"proto":2,"caps":["multistream"]})") << ip;
    }
    // A link-local address without an interface, one with an interface that should not exist,
    // empty brackets, and an address with two :: groups. All four give null and not an error,
    // unlike run_test, which refuses a link-local address with an explanation.
    for (const char* ip : {"fe80::1", "fe80::1%nosuchif0", "[]", "::1::2"}) {
        auto nothing = backend.call("probe_peer", {{"ip", ip}, {"port", server.port()}});
        ASSERT_TRUE(nothing) << ip;
        EXPECT_EQ(*nothing, Json(nullptr)) << ip;
    }
}

TEST(DispatchRunTest, RefusesALinkLocalAddressWithoutItsInterfaceBeforeAnythingStarts) {
    DispatchFixture backend;
    auto refused = backend.call("run_test", {{"targetIp", "[FE80::1]"}, {"targetPort", 15201}, {"remoteName", "x"},
                                             {"durationSecs", 1}, {"streams", 1}});
    ASSERT_FALSE(refused);
    // The message quotes the address as the user typed it, with brackets and capitals, while the
    // suggested form is in lower case and without brackets.
    EXPECT_EQ(refused.error(), "'[FE80::1]' is a link-local address: add the interface that reaches it, as in "
                               "fe80::1%interface (for example fe80::1%eth0)");
}

}  // namespace
}  // namespace tavrolin::testing

namespace tavrolin::testing {
namespace {

TEST(DispatchBrowserTest, TheSwitchTakesEffectAndIsRemembered) {
    DispatchFixture backend;
    const auto before = backend.call("get_browser_test");
    ASSERT_TRUE(before) << before.error();
    // Nothing has been set in this fresh fixture, so this pins the default: the switch starts on.
    EXPECT_EQ((*before)["enabled"], true);
    for (const auto& url : (*before)["urls"]) {
        const auto text = url.get<std::string>();
        EXPECT_TRUE(text.starts_with("http://") && text.ends_with(":15201/")) << text;
    }
    const auto off = backend.call("set_browser_test", {{"enabled", false}});
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ((*off)["enabled"], false);
    // The answer alone would not show that the change took hold, so the flag in the shared state
    // and the setting file in the fixture's directory are checked as well.
    EXPECT_FALSE(backend.state().browser_test_enabled.load());
    EXPECT_FALSE(app::read_switch_setting(backend.dir() / app::BROWSER_TEST_SETTING_FILE));
    // Only a JSON boolean is accepted here: the word no is refused as a string and not read as
    // false.
    const auto refused = backend.call("set_browser_test", {{"enabled", "no"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "invalid args `enabled` for command `set_browser_test`: invalid type: string \"no\", expected a boolean");
}

}  // namespace
}  // namespace tavrolin::testing
