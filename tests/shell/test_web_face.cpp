// The browser face over real sockets on loopback: refusals, the command envelope, events to every
// page, and the embedded interface over HTTP.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/lib/runtime.hpp"
#include "app/history/storage.hpp"
#include "faces/web/web_face.hpp"
#include "tests/support/web_client.hpp"
#include "tests/support/loopback_server.hpp"

namespace tavrolin::testing {
namespace {

using app::Json;

constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";

class BrowserFace {
public:
    BrowserFace() {
        std::string dir = (std::filesystem::temp_directory_path() / "tavrolin-web-XXXXXX").string();
        if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        state_.db_path.set((dir_ / "tavrolin.db").string());
        if (auto ready = app::init_db(state_.db_path.copy()); !ready) throw std::runtime_error(ready.error());
        auto bound = app::shell::start_web_face(handle(), dialogs_, sessions_, {0, TOKEN});
        if (!bound) throw std::runtime_error(bound.error());
        port_ = *bound;
    }
    ~BrowserFace() {
        runtime_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    app::AppHandle handle() { return {state_, sessions_, runtime_}; }
    std::uint16_t port() const { return port_; }
    std::string bridge() const { return std::string("/bridge?token=") + TOKEN; }
    app::shell::WebSessions& sessions() { return sessions_; }
    app::AppState& state() { return state_; }

    // Pages count as connected once the server has taken them in, a moment after the handshake.
    void wait_for_pages(std::size_t count) {
        for (int i = 0; i < 200 && sessions_.count() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(sessions_.count(), count);
    }

private:
    std::filesystem::path dir_;
    app::AppState state_;
    app::shell::WebSessions sessions_;
    app::NoDialogs dialogs_;
    app::Runtime runtime_{2};
    std::uint16_t port_ = 0;
};

TEST(BrowserFaceRefusals, AnswersForbiddenWithoutTheTokenOrFromAForeignSite) {
    BrowserFace face;
    const auto port = std::to_string(face.port());
    struct Case { std::string name; std::string target; HandshakeHeaders headers; unsigned status; };
    const std::vector<Case> cases{
        {"no token", "/bridge", {}, 403},
        {"empty token", "/bridge?token=", {}, 403},
        {"wrong token", "/bridge?token=0123456789abcdef0123456789abcdee", {}, 403},
        {"token in the fragment", std::string("/bridge#token=") + TOKEN, {}, 403},
        {"foreign origin", face.bridge(), {"", "http://evil.example"}, 403},
        {"other local port", face.bridge(), {"", "http://127.0.0.1:1420"}, 403},
        {"rebinding host", face.bridge(), {"evil.example:" + port, std::nullopt}, 403},
        {"host without port", face.bridge(), {"127.0.0.1", std::nullopt}, 403},
        {"own origin", face.bridge(), {"", "http://127.0.0.1:" + port}, 101},
        {"localhost", face.bridge(), {"localhost:" + port, "http://localhost:" + port}, 101},
        {"no origin (not a browser)", face.bridge(), {}, 101},
    };
    for (const auto& c : cases) EXPECT_EQ(handshake_status(face.port(), c.target, c.headers), c.status) << c.name;
}

TEST(BrowserFaceEnvelope, AnswersCallsByIdAndSurvivesMalformedFrames) {
    BrowserFace face;
    WebPage page(face.port(), face.bridge());

    EXPECT_EQ(page.call(1, "get_server_port"), (Json{{"id", 1}, {"ok", 15201}}));
    EXPECT_EQ(page.call(2, "get_peers"), (Json{{"id", 2}, {"ok", Json::array()}}));
    EXPECT_EQ(page.call(3, "nope"), (Json{{"id", 3}, {"error", "Command nope not found"}}));
    EXPECT_EQ(page.call(4, "probe_peer", {{"ip", "127.0.0.1"}, {"port", 70000}}),
              (Json{{"id", 4},
                    {"error", "invalid args `port` for command `probe_peer`: invalid value: integer `70000`, expected u16"}}));
    EXPECT_EQ(page.call(5, "export_csv_to_file")["error"], Json(app::NO_SAVE_DIALOG_ERROR));

    for (const char* bad : {"", "not json", "[]", R"({"id":9})", R"({"id":9,"cmd":"get_peers","args":"x"})"}) {
        page.send_text(bad);
        const auto reply = page.receive();
        EXPECT_TRUE(reply.contains("error")) << bad << " -> " << reply.dump();
    }
    page.send_binary(std::string("\x00\x01", 2));
    EXPECT_TRUE(page.receive().contains("error"));
    // Still serving after all of that.
    EXPECT_EQ(page.call(6, "get_connection_count"), (Json{{"id", 6}, {"ok", 0}}));
}

TEST(BrowserFaceEvents, EveryPageReceivesEveryEventAndAGonePageCostsNothing) {
    BrowserFace face;
    WebPage first(face.port(), face.bridge());
    WebPage second(face.port(), face.bridge());
    {
        WebPage leaving(face.port(), face.bridge());
        face.wait_for_pages(3);
        leaving.close();
    }
    face.wait_for_pages(2);

    const Json peer = app::to_json(app::Peer{"x._tavrolin._tcp.local.", "x", "10.0.0.9", 15201, "0.2.5", 2});
    face.sessions().emit(app::EVENT_PEER_DISCOVERED, peer);
    face.sessions().emit(app::EVENT_PEER_REMOVED, "x._tavrolin._tcp.local.");
    for (auto* page : {&first, &second}) {
        EXPECT_EQ(page->receive(), (Json{{"event", "peer-discovered"}, {"payload", peer}}));
        EXPECT_EQ(page->receive(), (Json{{"event", "peer-removed"}, {"payload", "x._tavrolin._tcp.local."}}));
    }
}

TEST(BrowserFaceEvents, ARunTestStreamsItsPhasesAndProgressToEveryPage) {
    BrowserFace face;
    LoopbackServer server;
    WebPage runner(face.port(), face.bridge());
    WebPage watcher(face.port(), face.bridge());
    face.wait_for_pages(2);

    const Json args{{"targetIp", "127.0.0.1"}, {"targetPort", server.port()}, {"remoteName", "loopback"},
                    {"durationSecs", 1}, {"streams", 2}};
    runner.send_text(Json{{"id", 1}, {"cmd", "run_test"}, {"args", args}}.dump());
    std::vector<Json> events;
    Json answer;
    for (;;) {
        auto frame = runner.receive(std::chrono::seconds(60));
        if (frame.contains("id")) {
            answer = std::move(frame);
            break;
        }
        events.push_back(std::move(frame));
    }
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["remote_name"], "loopback");
    EXPECT_EQ(answer["ok"]["parallel_streams"], 2);

    // Phases in order, and every sample belongs to the phase announced before it.
    std::vector<std::string> phases;
    std::size_t latency_samples = 0;
    for (const auto& event : events) {
        if (event["event"] == "test-phase") {
            phases.push_back(event["payload"].get<std::string>());
        } else {
            // Throughput samples, and the round trips of the probe under load beside them.
            ASSERT_TRUE(event["event"] == "test-progress" || event["event"] == "test-loaded-latency") << event.dump();
            ASSERT_FALSE(phases.empty());
            EXPECT_EQ(event["payload"]["phase"], phases.back()) << event.dump();
            if (phases.back() == "latency") ++latency_samples;
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"latency", "upload", "download"}));
    EXPECT_EQ(latency_samples, 20u);

    // The other page heard exactly the same, in the same order.
    for (const auto& event : events) EXPECT_EQ(watcher.receive(), event);
    EXPECT_EQ(runner.call(2, "get_history")["ok"], Json::array({answer["ok"]}));
}

TEST(BrowserFaceHttp, ServesTheEmbeddedInterfaceWithHistoryRouting) {
    BrowserFace face;
    const auto index = http_get(face.port(), "/");
    EXPECT_EQ(index.status, 200u);
    EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
    EXPECT_NE(index.body.find("<html"), std::string::npos);
    for (const char* route : {"/history", "/settings?x=1", "/test"}) {
        const auto page = http_get(face.port(), route);
        EXPECT_EQ(page.status, 200u) << route;
        EXPECT_EQ(page.body, index.body) << route;
    }
    EXPECT_EQ(http_get(face.port(), "/assets/missing.js").status, 404u);
    EXPECT_EQ(http_get(face.port(), "/bridge?token=" + std::string(TOKEN)).status, 400u);
    EXPECT_EQ(http_get(face.port(), "/", "evil.example:80").status, 403u);
}

}  // namespace
}  // namespace tavrolin::testing
