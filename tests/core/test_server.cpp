// The real server over loopback sockets: every exchange byte for byte, its defaults, its failure
// rows and the limits that keep abusive peers from holding it.

#include <chrono>
#include <thread>

#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "app/lib/runtime.hpp"
#include "core/protocol.hpp"
#include "core/server.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits for a log line beginning with `prefix` and holding `part`; the server logs after it has
// closed the connection, so the client cannot tell when.
bool logged_eventually(const LogCapture& log, const std::string& prefix, const std::string& part) {
    return eventually([&] {
        for (const auto& line : log.lines())
            if (line.starts_with(prefix) && line.find(part) != std::string::npos) return true;
        return false;
    });
}

class ServerTest : public ::testing::Test {
protected:
    LogCapture log{"server"};
    LoopbackServer server;
};

TEST_F(ServerTest, HelloAnswersVersionAndCapabilityThenCloses) {
    for (std::string request : {"HELLO 2\n", "HELLO\n", "HELLO 7\n", "HELLOABC\n", "HELLO 2"}) {
        SCOPED_TRACE(request);
        BlockingClient client(server.port());
        client.send(request);
        if (!request.ends_with('\n')) client.shutdown_send();  // a last line may end with the stream
        EXPECT_EQ(client.read_to_end(), "HELLO 2 multistream\n");
    }
}

TEST_F(ServerTest, UnknownCommandsGetNoReplyAndAreLogged) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hello 2\n", R"(warning Unknown command: "hello 2")"},
        {"DOWNLOAD\n", R"(warning Unknown command: "DOWNLOAD")"},
        {"\n", R"(warning Unknown command: "")"},
        {"PI\"NG\t!\r\n", R"(warning Unknown command: "PI\"NG\t!")"},
    };
    for (const auto& [request, logged] : cases) {
        SCOPED_TRACE(request);
        BlockingClient client(server.port());
        client.send(request);
        EXPECT_EQ(client.read_to_end(), "");
    }
    {
        BlockingClient silent_close(server.port());
        silent_close.shutdown_send();
        EXPECT_EQ(silent_close.read_to_end(), "");
    }
    for (const auto& [request, logged] : cases) {
        const auto& line = logged;  // clang 14 cannot capture a structured binding
        EXPECT_TRUE(eventually([&] { return log.contains(line); })) << line;
    }
}

TEST_F(ServerTest, CommandLineThatIsNotUtf8EndsTheConnectionWithAnError) {
    BlockingClient client(server.port());
    client.send("HELLO \xFF\xFE\n");
    EXPECT_EQ(client.read_to_end(), "");
    EXPECT_TRUE(logged_eventually(log, "warning Connection error from 127.0.0.1:", "stream did not contain valid UTF-8"));
}

TEST(DualStackServer, ServesIpv6AndBracketsItInTheLogWhileIpv4StaysDotted) {
    LogCapture log{"server"};
    LoopbackServer server({}, LoopbackServer::Families::Ipv4AndIpv6);
    const auto ipv6 = boost::asio::ip::address_v6::loopback();
    const auto ipv4 = boost::asio::ip::address_v4::loopback();
    for (const auto& address : {boost::asio::ip::address(ipv6), boost::asio::ip::address(ipv4)}) {
        BlockingClient client(address, server.port());
        client.send("HELLO 2\n");
        EXPECT_EQ(client.read_to_end(), "HELLO 2 multistream\n") << address;
    }
    for (const auto& address : {boost::asio::ip::address(ipv6), boost::asio::ip::address(ipv4)}) {
        BlockingClient client(address, server.port());
        client.send("HELLO \xFF\n");
        EXPECT_EQ(client.read_to_end(), "");
    }
    const std::string utf8_error = "stream did not contain valid UTF-8";
    EXPECT_TRUE(logged_eventually(log, "warning Connection error from [::1]:", utf8_error));
    EXPECT_TRUE(logged_eventually(log, "warning Connection error from 127.0.0.1:", utf8_error));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("ffff"), std::string::npos) << line;
}

TEST_F(ServerTest, DownloadSendsFillBytesUntilTheDeadline) {
    BlockingClient zero(server.port());
    zero.send("DOWNLOAD 0\n");
    EXPECT_EQ(zero.read_to_end(), "READY\n");

    BlockingClient client(server.port());
    // Read before the command goes out: the server may start its second before this thread runs again.
    const auto start = Clock::now();
    client.send("  DOWNLOAD +1 \r\n");
    ASSERT_EQ(client.read_exactly(6), "READY\n");
    const auto first = client.read_exactly(core::TRANSFER_BUFFER_SIZE);
    EXPECT_EQ(first, std::string(core::TRANSFER_BUFFER_SIZE, '\x55'));
    const auto rest = client.count_to_end();
    const auto took = Clock::now() - start;
    EXPECT_EQ((first.size() + rest) % core::TRANSFER_BUFFER_SIZE, 0u);  // whole buffers only
    EXPECT_GE(took, 1s);
    // "+1" is read as one second, not as the default ten: the bound leaves a busy machine 8 s.
    static_assert(core::DEFAULT_DOWNLOAD_SECS >= 10);
    EXPECT_LT(took, 9s);
}

TEST_F(ServerTest, ParallelDownloadsAreServedTogether) {
    // Each download is held open, unread beyond its first buffer, while the next one starts: a
    // server that took them one after another would never answer the second.
    std::vector<std::unique_ptr<BlockingClient>> streams;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(std::make_unique<BlockingClient>(server.port()));
        streams.back()->send("DOWNLOAD 30\n");
        ASSERT_EQ(streams.back()->read_exactly(6), "READY\n") << i;
        EXPECT_EQ(streams.back()->read_exactly(core::TRANSFER_BUFFER_SIZE).size(), core::TRANSFER_BUFFER_SIZE) << i;
    }
}

TEST_F(ServerTest, ClientLeavingMidDownloadIsNotAnError) {
    {
        BlockingClient client(server.port());
        client.send("DOWNLOAD 5\n");
        client.read_exactly(6 + 1000);
    }
    std::this_thread::sleep_for(200ms);
    for (const auto& line : log.lines()) EXPECT_FALSE(line.starts_with("warning")) << line;
}

TEST_F(ServerTest, LatencyAnswersPingsAndUsesUpRoundsOnOtherLines) {
    BlockingClient client(server.port());
    // Pings sent right behind the command are kept by the line buffer, not lost.
    client.send("LATENCY 3\nPING\nping\n PING \r\n");
    EXPECT_EQ(client.read_to_end(), "READY\nPONG\nPONG\n");

    BlockingClient zero(server.port());
    zero.send("LATENCY 0\n");
    EXPECT_EQ(zero.read_to_end(), "READY\n");

    BlockingClient defaulted(server.port());
    defaulted.send("LATENCY abc\n");
    ASSERT_EQ(defaulted.read_exactly(6), "READY\n");
    for (int round = 0; round < 20; ++round) {
        defaulted.send("PING\n");
        ASSERT_EQ(defaulted.read_exactly(5), "PONG\n") << round;
    }
    EXPECT_EQ(defaulted.read_to_end(), "");
}

TEST_F(ServerTest, UploadCountsOnlyPayloadAfterReady) {
    BlockingClient client(server.port());
    client.send(std::string("UPLOAD 5\n").append(1000, 'x'));  // too early: not counted
    ASSERT_EQ(client.read_exactly(6), "READY\n");
    std::this_thread::sleep_for(20ms);
    client.send(std::string(5000, 'y'));
    client.shutdown_send();
    const auto reply = client.read_to_end();
    EXPECT_TRUE(reply.starts_with("RESULT 5000 ")) << reply;
}

TEST_F(ServerTest, UploadWithoutPayloadReportsZero) {
    BlockingClient client(server.port());
    client.send("UPLOAD\n");
    ASSERT_EQ(client.read_exactly(6), "READY\n");
    client.shutdown_send();
    EXPECT_EQ(client.read_to_end(), "RESULT 0 0\n");
}

TEST_F(ServerTest, UploadClockStartsAtTheFirstPayloadByte) {
    BlockingClient client(server.port());
    client.send("UPLOAD 1\n");
    ASSERT_EQ(client.read_exactly(6), "READY\n");
    std::this_thread::sleep_for(600ms);  // before the first byte: not timed
    const auto first_byte = Clock::now();
    client.send("a");
    std::this_thread::sleep_for(300ms);
    client.send(std::string(99, 'b'));
    client.shutdown_send();
    unsigned long long bytes = 0, millis = 0;
    const auto reply = client.read_to_end();
    // The server's clock runs inside this span: it cannot see the first byte before it is sent
    // nor answer before it has read the last.
    const auto span_ms = std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - first_byte).count();
    ASSERT_EQ(std::sscanf(reply.c_str(), "RESULT %llu %llu\n", &bytes, &millis), 2) << reply;
    EXPECT_EQ(bytes, 100u);
    // Timed from READY it would also hold the 600 ms before the first byte.
    EXPECT_LE(millis, static_cast<unsigned long long>(span_ms));
}

TEST(ServerBind, OccupiedPortReturnsTheBindError) {
    app::Runtime runtime(1);
    auto first = core::bind_listener(runtime.executor(), 0);
    ASSERT_TRUE(first);
    auto second = core::bind_listener(runtime.executor(), first->local_endpoint().port());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Address already in use");
}

class LimitedServerTest : public ::testing::Test {
protected:
    static core::ServerLimits limits() {
        core::ServerLimits limits;
        limits.idle_limit = 300ms;
        return limits;
    }
    LogCapture log{"server"};
    LoopbackServer server{limits()};
};

TEST_F(LimitedServerTest, SilentPeersAreClosedAfterTheIdleLimit) {
    for (std::string opening : {"", "LATENCY 5\n", "UPLOAD 5\n"}) {
        SCOPED_TRACE(opening);
        // Started before the connection: the server's idle clock cannot start earlier.
        const auto start = Clock::now();
        BlockingClient client(server.port());
        client.send(opening);
        client.read_to_end();
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, 300ms);
        EXPECT_LT(waited, 30s) << "closed by the 300 ms limit, long before the default minute";
    }
}

TEST(ServerIdleLimit, UploadThatKeepsSendingOutlastsTheIdleLimit) {
    core::ServerLimits limits;
    limits.idle_limit = 1s;
    LoopbackServer server{limits};
    BlockingClient client(server.port());
    client.send("UPLOAD 1\n");
    ASSERT_EQ(client.read_exactly(6), "READY\n");
    for (int i = 0; i < 25; ++i) {  // 2.5 s of slow but steady payload
        client.send(std::string(100, 'z'));
        std::this_thread::sleep_for(100ms);
    }
    client.shutdown_send();
    EXPECT_TRUE(client.read_to_end().starts_with("RESULT 2500 "));
}

TEST_F(LimitedServerTest, OverlongLineIsRefusedAndTheServerStaysUp) {
    {
        BlockingClient client(server.port());
        boost::system::error_code ec;
        const std::string chunk(64 * 1024, 'A');
        for (int i = 0; i < 160 && !ec; ++i)  // 10 MB without a line feed
            boost::asio::write(client.socket(), boost::asio::buffer(chunk), ec);
        EXPECT_TRUE(ec) << "the server should have closed the connection";
    }
    BlockingClient after(server.port());
    after.send("HELLO 2\n");
    EXPECT_EQ(after.read_to_end(), "HELLO 2 multistream\n");
}

class CappedServerTest : public ::testing::Test {
protected:
    static core::ServerLimits limits() {
        core::ServerLimits limits;
        limits.max_connections = 3;
        return limits;
    }
    LoopbackServer server{limits()};
};

TEST_F(CappedServerTest, ConnectionsBeyondTheCapAreClosedAtOnceWhenAllAreServing) {
    std::vector<std::unique_ptr<BlockingClient>> serving;
    for (int i = 0; i < 3; ++i) {
        serving.push_back(std::make_unique<BlockingClient>(server.port()));
        serving.back()->send("UPLOAD 100\n");
        ASSERT_EQ(serving.back()->read_exactly(6), "READY\n");
    }
    BlockingClient refused(server.port());
    const auto start = Clock::now();
    EXPECT_EQ(refused.read_to_end(), "");
    EXPECT_LT(Clock::now() - start, 30s) << "closed at once, not after the minute's idle limit";
    for (auto& client : serving) {  // the exchanges in progress are untouched
        client->send("abcd");
        client->shutdown_send();
        EXPECT_TRUE(client->read_to_end().starts_with("RESULT 4 "));
    }
}

TEST_F(CappedServerTest, IdleConnectionsMakeRoomForNewOnes) {
    std::vector<std::unique_ptr<BlockingClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<BlockingClient>(server.port()));
        std::this_thread::sleep_for(20ms);  // a clear order of age
    }
    BlockingClient newcomer(server.port());
    newcomer.send("HELLO 2\n");
    EXPECT_EQ(newcomer.read_to_end(), "HELLO 2 multistream\n");

    const auto start = Clock::now();
    EXPECT_EQ(idle.front()->read_to_end(), "");  // the oldest made room, long before the idle limit
    EXPECT_LT(Clock::now() - start, 30s) << "closed to make room, not after the minute's idle limit";
}

// Admission by address: 127.0.0.2 is the neighbour, 127.0.0.1 the newcomer.
const auto NEIGHBOUR = boost::asio::ip::make_address("127.0.0.2");

core::ServerLimits capped(std::size_t capacity, std::size_t per_address) {
    core::ServerLimits limits;
    limits.max_connections = capacity;
    limits.max_connections_per_address = per_address;
    return limits;
}

std::unique_ptr<BlockingClient> latency_session(std::uint16_t port) {
    auto client = std::make_unique<BlockingClient>(port, NEIGHBOUR);
    client->send("LATENCY 1000\n");
    EXPECT_EQ(client->read_exactly(6), "READY\n");
    return client;
}

TEST(AdmissionByAddress, LatencySessionsBetweenPingsMakeRoomForNewcomers) {
    LoopbackServer server{capped(3, 3)};
    std::vector<std::unique_ptr<BlockingClient>> slow;
    for (int i = 0; i < 3; ++i) slow.push_back(latency_session(server.port()));
    slow.back()->send("PING\n");   // the youngest pinged last: the oldest waits longest
    ASSERT_EQ(slow.back()->read_exactly(5), "PONG\n");

    BlockingClient newcomer(server.port());
    newcomer.send("HELLO 2\n");
    EXPECT_EQ(newcomer.read_to_end(), "HELLO 2 multistream\n");
    EXPECT_EQ(slow.front()->read_to_end(), "");   // closed for the newcomer
    slow.back()->send("PING\n");
    EXPECT_EQ(slow.back()->read_exactly(5), "PONG\n");
}

TEST(AdmissionByAddress, OneAddressGetsOnlyItsShare) {
    LoopbackServer server{capped(8, 2)};
    std::vector<std::unique_ptr<BlockingClient>> uploads;
    for (int i = 0; i < 2; ++i) {
        uploads.push_back(std::make_unique<BlockingClient>(server.port(), NEIGHBOUR));
        uploads.back()->send("UPLOAD 10\n");
        ASSERT_EQ(uploads.back()->read_exactly(6), "READY\n");
    }
    BlockingClient third(server.port(), NEIGHBOUR);   // its share serves transfers: refused
    third.send("HELLO 2\n");
    EXPECT_EQ(third.read_to_end(), "");
    BlockingClient other(server.port());
    other.send("HELLO 2\n");
    EXPECT_EQ(other.read_to_end(), "HELLO 2 multistream\n");
    for (auto& upload : uploads) {   // untouched
        upload->send("abc");
        upload->shutdown_send();
        EXPECT_TRUE(upload->read_to_end().starts_with("RESULT 3 "));
    }
}

TEST(AdmissionByAddress, ARunningTestKeepsItsWaitingConnections) {
    LoopbackServer server{capped(3, 3)};
    BlockingClient upload(server.port(), NEIGHBOUR);
    upload.send("UPLOAD 10\n");
    ASSERT_EQ(upload.read_exactly(6), "READY\n");
    auto probe = latency_session(server.port());   // its loaded-latency probe, between pings
    BlockingClient silent(server.port(), NEIGHBOUR);

    BlockingClient first(server.port());   // the only closable one is the connection that said nothing
    first.send("UPLOAD 10\n");
    EXPECT_EQ(first.read_exactly(6), "READY\n");
    EXPECT_EQ(silent.read_to_end(), "");
    BlockingClient second(server.port());  // nothing else may go
    second.send("HELLO 2\n");
    EXPECT_EQ(second.read_to_end(), "");
    probe->send("PING\n");
    EXPECT_EQ(probe->read_exactly(5), "PONG\n");
}

}  // namespace
}  // namespace tavrolin::testing
