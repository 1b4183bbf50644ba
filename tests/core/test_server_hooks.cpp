// What the application adds to the server through its hooks: answers to command lines the
// protocol does not know, and a look at each DOWNLOAD's socket; the protocol's own commands never
// reach the hooks and stay byte for byte what they were.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/server.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {

namespace asio = boost::asio;

struct Seen {
    std::mutex mutex;
    std::vector<std::string> commands;
    std::vector<core::ConnectionEnds> ends;
    std::atomic<int> downloads_began{0};
    std::atomic<int> downloads_ended{0};
};

core::ServerHooks watching(Seen& seen) {
    core::ServerHooks hooks;
    hooks.answer_command = [&seen](std::string command,
                                   core::ConnectionEnds ends) -> asio::awaitable<std::optional<std::string>> {
        {
            std::lock_guard lock(seen.mutex);
            seen.commands.push_back(command);
            seen.ends.push_back(ends);
        }
        if (command == "ECHO") co_return std::string("ECHOED\n");
        co_return std::nullopt;
    };
    hooks.download_began = [&seen](int socket, const core::ConnectionEnds&) -> core::ServerHooks::DownloadEnded {
        EXPECT_GE(socket, 0);
        ++seen.downloads_began;
        return [&seen, socket](int same) {
            EXPECT_EQ(same, socket);
            ++seen.downloads_ended;
        };
    };
    return hooks;
}

TEST(ServerHooks, AnswerWhatTheProtocolDoesNotKnowAndLeaveTheRestUnknown) {
    Seen seen;
    LogCapture log("server");
    LoopbackServer server({}, LoopbackServer::Families::Ipv4, watching(seen));
    {
        BlockingClient client(server.port());
        client.send("  ECHO \r\n");
        EXPECT_EQ(client.read_to_end(), "ECHOED\n");
    }
    {
        BlockingClient client(server.port());
        client.send("NOT KNOWN\n");
        EXPECT_EQ(client.read_to_end(), "") << "no answer from the hook: an unknown command as ever";
        // Logged before the server closed, so it is there by now.
        EXPECT_TRUE(log.contains(R"(warning Unknown command: "NOT KNOWN")"));
    }
    // The protocol's own commands are answered as ever and never reach the hook.
    for (const std::string request : {"HELLO 2\n", "HELLOECHO\n"}) {
        BlockingClient client(server.port());
        client.send(request);
        EXPECT_EQ(client.read_to_end(), "HELLO 2 multistream\n");
    }
    {
        BlockingClient client(server.port());
        client.send("DOWNLOAD 0\n");
        EXPECT_EQ(client.read_to_end(), "READY\n");
    }
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.commands, (std::vector<std::string>{"ECHO", "NOT KNOWN"}));
    EXPECT_EQ(seen.ends.front().local.address(), asio::ip::address_v4::loopback());
    EXPECT_EQ(seen.ends.front().local.port(), server.port());
    EXPECT_EQ(seen.ends.front().remote.address(), asio::ip::address_v4::loopback());
    EXPECT_EQ(seen.downloads_began, 1);
    EXPECT_EQ(seen.downloads_ended, 1);
}

}  // namespace
}  // namespace tavrolin::testing
