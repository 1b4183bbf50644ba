// The browser face of the real program, attacked over real WebSockets on loopback the ways a
// hostile page or a local process can: without or with a wrong token, from a foreign site, by
// DNS rebinding, with a frame too large, with a flood of calls. Each attempt is refused or
// answered, the program keeps serving, and its debug log never shows the token.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tests/shell/child_process.hpp"
#include "tests/shell/web_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using app::Json;

class RunningWebFace {
public:
    RunningWebFace()
        : program_({TAVROLIN_BINARY, "web", "--listen", "127.0.0.1:0"},
                   {{"XDG_DATA_HOME", data_.path().string()},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"TAVROLIN_LOG", "debug"},
                    {"TAVROLIN_LOG_STYLE", "never"}}) {
        const auto line = program_.read_line(30s);
        if (!line) throw std::runtime_error("no interface line: " + program_.stderr_text());
        std::smatch match;
        if (!std::regex_match(*line, match, std::regex(R"(Tavrolin interface: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32}))")))
            throw std::runtime_error("unexpected first line: " + *line);
        port_ = static_cast<std::uint16_t>(std::stoi(match[1].str()));
        token_ = match[2].str();
    }

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string bridge() const { return "/bridge?token=" + token_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Reading the log as it comes keeps the program from blocking on a full pipe.
    const std::string& log() { return program_.stderr_text(); }
    ChildProcess& program() { return program_; }

    // A fresh page still gets answers.
    void expect_serving() {
        WebPage page(port_, bridge(), {"", origin()});
        EXPECT_EQ(page.call(1, "get_server_port"), (Json{{"id", 1}, {"ok", 15201}}));
    }

private:
    TempDir data_;
    ChildProcess program_;
    std::uint16_t port_ = 0;
    std::string token_;
};

TEST(BrowserFaceUnderAttack, RefusesOrAnswersEveryAttemptAndNeverLogsTheToken) {
    RunningWebFace face;
    const auto port = std::to_string(face.port());

    struct Handshake { const char* name; std::string target; HandshakeHeaders headers; };
    const std::vector<Handshake> refused{
        {"no token", "/bridge", {"", face.origin()}},
        {"wrong token", "/bridge?token=" + std::string(32, '0'), {"", face.origin()}},
        {"token of another length", face.bridge() + "0", {"", face.origin()}},
        {"foreign origin", face.bridge(), {"", "http://evil.example"}},
        {"rebinding host", face.bridge(), {"evil.example:" + port, "http://evil.example:" + port}},
    };
    for (const auto& attempt : refused)
        EXPECT_EQ(handshake_status(face.port(), attempt.target, attempt.headers), 403u) << attempt.name;

    {   // A frame above the limit ends that page's connection, nothing else.
        WebPage page(face.port(), face.bridge(), {"", face.origin()});
        try {
            page.send_text(std::string(4 << 20, ' '));
            (void)page.receive(10s);
            ADD_FAILURE() << "a 4 MiB frame was taken";
        } catch (const std::exception&) {
        }
    }
    face.expect_serving();

    {   // A flood of calls without reading: every answer that comes is right, and if the page
        // falls too far behind it is dropped rather than buffered without bound.
        WebPage page(face.port(), face.bridge(), {"", face.origin()});
        constexpr int CALLS = 20000;
        try {
            for (int id = 0; id < CALLS; ++id) {
                page.send_text(R"({"id":)" + std::to_string(id) + R"(,"cmd":"get_server_port","args":{}})");
                if (id % 500 == 0) (void)face.log();
            }
        } catch (const std::exception&) {
        }
        std::set<int> answered;
        try {
            while (answered.size() < CALLS) {
                const auto reply = page.receive(10s);
                ASSERT_EQ(reply["ok"], Json(15201)) << reply.dump();
                ASSERT_TRUE(answered.insert(reply["id"].get<int>()).second) << "answered twice: " << reply.dump();
                if (answered.size() % 500 == 0) (void)face.log();
            }
        } catch (const std::exception&) {
        }
    }
    face.expect_serving();

    face.program().signal(SIGTERM);
    EXPECT_EQ(face.program().wait(20s), 0) << face.log();
    EXPECT_NE(face.log().find("debug"), std::string::npos) << "the log should hold debug records";
    EXPECT_EQ(face.log().find(face.token()), std::string::npos) << "the token was logged";
}

}  // namespace
}  // namespace tavrolin::testing
