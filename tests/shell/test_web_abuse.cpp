// The browser face of the real program, attacked over real WebSockets on loopback the ways a
// hostile page or a local process can: without or with a wrong token, from a foreign site, by
// DNS rebinding, with a frame too large, with a flood of calls. Each attempt is refused or
// answered, the program keeps serving, and its debug log never shows the token.

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "tests/shell/running_web_face.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using app::Json;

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

    {   // A frame above the limit ends that page's connection, nothing else. Events pushed to
        // every page (discovery's, say) may still arrive before the close; an answer may not.
        WebPage page(face.port(), face.bridge(), {"", face.origin()});
        try {
            page.send_text(std::string(4 << 20, ' '));
            for (;;) {
                const auto frame = page.receive(10s);
                if (!frame.contains("event")) {
                    ADD_FAILURE() << "a 4 MiB frame was taken: " << frame.dump();
                    break;
                }
            }
        } catch (const std::exception& ended) {
            EXPECT_EQ(std::string_view(ended.what()).find("no frame"), std::string_view::npos)
                << "a 4 MiB frame was taken: the connection stayed open";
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
                if (reply.contains("event")) continue;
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
