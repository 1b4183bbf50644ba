// The browser test's HTTP surface on the real test server over loopback: the bounds, the Host
// refusal, the busy answer, the switch, the line protocol on the same port, and one whole run
// whose download ends with its phase.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/client/test_lock.hpp"
#include "app/lib/runtime.hpp"
#include "core/server.hpp"
#include "faces/web/browser_test/browser_test_server.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/web_client.hpp"

namespace tavrolin::testing {
namespace {

using app::Json;

// Serves the browser test's hooks on a loopback port picked by the system, with a database path in
// a folder of its own. The test lock is taken by that path, so a test can hold it against this
// server without touching another one.
class BrowserTestServer {
public:
    BrowserTestServer() : host_(state_) {
        state_.db_path.set((dir_.path() / "tavrolin.db").string());
        auto listener = core::bind_listener(runtime_.executor(), {boost::asio::ip::address_v4::loopback(), 0});
        if (!listener) throw std::runtime_error(listener.error());
        // The port is read here because the listener is moved into the serving coroutine below.
        port_ = listener->local_endpoint().port();
        boost::asio::co_spawn(runtime_.executor(),
                              core::serve(std::move(*listener), runtime_.lanes(), {}, nullptr,
                                          app::shell::browser_test_hooks(host_)),
                              boost::asio::detached);
    }
    // The serving coroutine is detached and uses the host and the state, so the runtime is stopped
    // while both still exist.
    ~BrowserTestServer() { runtime_.stop(); }

    std::uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    app::AppState& state() { return state_; }
    std::string db_path() const { return state_.db_path.copy(); }

private:
    // The order matters: the host is built from the state, and the runtime comes after both so
    // that it is destroyed before them.
    TempDir dir_;
    app::AppState state_;
    app::shell::BrowserTestHost host_;
    app::Runtime runtime_{2};
    std::uint16_t port_ = 0;
};

// The status stays 0 when the text does not begin with an HTTP/1.1 status line, so a connection
// closed without an answer fails the comparison instead of throwing.
struct RawAnswer {
    unsigned status = 0;
    std::string head;
    std::string body;
};

// Sends `request` as it is and reads the answer until the server closes.
RawAnswer raw_exchange(std::uint16_t port, const std::string& request) {
    // Reading to the end returns only when the server closes, so a request sent through here has
    // to bring that about, normally with `Connection: close`.
    BlockingClient client(port);
    client.send(request);
    const auto text = client.read_to_end();
    RawAnswer answer;
    const auto end_of_head = text.find("\r\n\r\n");
    answer.head = text.substr(0, end_of_head);
    if (end_of_head != std::string::npos) answer.body = text.substr(end_of_head + 4);
    // The prefix is 9 characters long and the status code is the 3 digits after it.
    if (text.starts_with("HTTP/1.1 ")) answer.status = static_cast<unsigned>(std::stoul(text.substr(9, 3)));
    return answer;
}

// A request that closes its connection after the answer (an upgrade's own Connection header aside).
std::string request(const std::string& line, const std::string& host, const std::string& extra = {}) {
    // Each field in `extra` must bring its own line ending, because the last one appended below is
    // the blank line that ends the head.
    const auto connection = extra.find("Connection:") == std::string::npos ? "Connection: close\r\n" : "";
    return line + "\r\nHost: " + host + "\r\n" + connection + extra + "\r\n";
}

// Every field ends its line, so a case can append another, such as an Origin, and still send a
// complete handshake.
const std::string UPGRADE =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

TEST(BrowserTestSurface, AnswersEachRequestWithinItsBounds) {
    BrowserTestServer server;
    const auto host = server.host();
    struct Case {
        std::string name;
        std::string request;
        unsigned status;
        std::string in_head;
    };
    // Each request is meant to break one rule. The declared 1073741825 bytes are 2^30 + 1, one
    // over the limit, and no body follows, so the refusal has to come from the length alone. The
    // foreign Origin comes with a complete handshake, so 403 cannot be mistaken for the 400 of a
    // missing field. In the case with two Host fields the first one is right, which must not be
    // enough.
    const std::vector<Case> cases{
        {"the page", request("GET / HTTP/1.1", host), 200, "Cache-Control: no-store"},
        {"the page by name", request("HEAD /index.html HTTP/1.1", "localhost"), 200, "text/html"},
        {"an unknown path", request("GET /bridge HTTP/1.1", host), 404, ""},
        {"a foreign host", request("GET / HTTP/1.1", "evil.example"), 403, ""},
        {"a rebinding host", request("GET / HTTP/1.1", "192.0.2.7:15201"), 403, ""},
        {"headers over 8 kB", request("GET / HTTP/1.1", host, "X-Filler: " + std::string(9000, 'a') + "\r\n"), 431, ""},
        {"a body over 1 GiB", request("POST /api/upload?run=x HTTP/1.1", host, "Content-Length: 1073741825\r\n"), 413, ""},
        {"a download of no run", request("GET /api/download?run=x&stream=0 HTTP/1.1", host), 409, ""},
        {"an upload of no run", request("POST /api/upload?run=x HTTP/1.1", host, "Content-Length: 0\r\n"), 409, ""},
        {"control without upgrade", request("GET /api/control HTTP/1.1", host), 400, ""},
        {"control from another site", request("GET /api/control HTTP/1.1", host, UPGRADE + "Origin: http://evil.example\r\n"), 403, ""},
        {"a method of no route", request("POST / HTTP/1.1", host, "Content-Length: 0\r\n"), 405, ""},
        {"an upgrade the handshake would refuse", request("GET /api/control HTTP/1.1", host,
            "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"), 400, ""},
        {"two Host fields", request("GET / HTTP/1.1", host, "Host: evil.example\r\n"), 400, ""},
        {"a coding this side cannot take off", request("POST /api/upload?run=x HTTP/1.1", host, "Transfer-Encoding: gzip\r\n"), 501, ""},
        {"chunked under another coding", request("POST /api/upload?run=x HTTP/1.1", host, "Transfer-Encoding: gzip, chunked\r\n"), 501, ""},
    };
    for (const auto& c : cases) {
        const auto answer = raw_exchange(server.port(), c.request);
        EXPECT_EQ(answer.status, c.status) << c.name << "\n" << answer.head;
        EXPECT_NE(answer.head.find(c.in_head), std::string::npos) << c.name << "\n" << answer.head;
        // Without these headers a browser keeps the answers from scripts of other origins. A
        // content coding would make the bytes on the wire differ from the bytes a page counts.
        EXPECT_EQ(answer.head.find("Access-Control"), std::string::npos) << c.name;
        EXPECT_EQ(answer.head.find("Content-Encoding"), std::string::npos) << c.name;
    }
}

// A body whose end is unknown must not be read as the next request: one answer, then the close.
TEST(BrowserTestSurface, NothingAfterAnUnknownCodingIsTakenForARequest) {
    BrowserTestServer server;
    // On its own this is a valid request for the page, so a server that read on would visibly
    // answer it.
    const auto smuggled = "GET / HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
    BlockingClient client(server.port());
    client.send("POST /api/upload?run=x HTTP/1.1\r\nHost: " + server.host() +
                "\r\nTransfer-Encoding: x-custom\r\n\r\n" + smuggled + smuggled);
    // The request does not ask for a close, so this returns only if the server closes the
    // connection by itself.
    const auto answer = client.read_to_end();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 501")) << answer;
    // The search starts at 1 to step over the first status line; another match would be a second
    // answer.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
}

// What a page sends is its own to choose: it reaches the log escaped, each line its own.
TEST(BrowserTestSurface, ForgedTextsStayEscapedOnOneLogLine) {
    // Declared before the server, so the capture is in place when the server starts and is still
    // there when it stops.
    LogCapture log{"browser_test"};
    BrowserTestServer server;
    WebPage page(server.port(), "/api/control");
    ASSERT_EQ(page.receive()["type"], "hello");
    const std::string forged = "x\n2026-12-17T16:00:00.000Z error server: FORGED\x1b[2J";
    // This type is 27 bytes long, under the cut, so the log has to show it whole.
    page.send_text(Json{{"type", "launch\nerror server: FORGED"}}.dump());   // types are cut at 40 bytes
    page.send_text(Json{{"type", "abort"}, {"reason", forged}}.dump());
    // `receive` throws once the connection is closed. Waiting for that also makes sure the log
    // lines are written before they are looked for.
    EXPECT_THROW(for (;;) page.receive(), std::runtime_error);   // discarded: logged, then closed
    const std::string escaped = "x\\n2026-12-17T16:00:00.000Z error server: FORGED\\u{1b}[2J";
    EXPECT_TRUE(log.contains("info Browser test from 127.0.0.1 discarded (" + escaped + ")"));
    EXPECT_TRUE(log.contains("debug Ignored a control message from 127.0.0.1: unknown type \"launch\\nerror server: FORGED\""));
    // The first line feed has to be the last character, so no text from the page can have split a
    // line.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

TEST(BrowserTestSurface, TheLineProtocolStillAnswersOnTheSamePort) {
    BrowserTestServer server;
    BlockingClient client(server.port());
    client.send("HELLO 2\n");
    EXPECT_EQ(client.read_line(), "HELLO 2 multistream\n");
    BlockingClient unknown(server.port());
    // The word begins like GET but is no HTTP method, so telling the two protocols apart by the
    // first three letters would go wrong here.
    unknown.send("GETX /\n");
    EXPECT_EQ(unknown.read_to_end(), "");
}

TEST(BrowserTestSurface, BusyWhileAnotherTestHoldsTheLock) {
    BrowserTestServer server;
    {
        // The inner block gives the lock back before the page below connects, which needs it for
        // its own run.
        auto held = app::take_test_lock(server.db_path());
        ASSERT_TRUE(held);
        // The handshake, and the plain request a page sends after a failed one to learn why.
        for (const auto& upgrade : {UPGRADE, std::string()}) {
            // With the lock free, the request without upgrade fields gets 400, as in the table of
            // cases above; 429 here shows that the busy check comes first.
            const auto answer = raw_exchange(server.port(), request("GET /api/control HTTP/1.1", server.host(), upgrade));
            EXPECT_EQ(answer.status, 429u) << upgrade;
            EXPECT_NE(answer.head.find("Retry-After: 5"), std::string::npos) << answer.head;
        }
    }
    // A run holds the lock too: a second page is turned away while the first is connected.
    WebPage first(server.port(), "/api/control");
    // Receiving the hello shows that the first page's run has the lock, so the second handshake
    // cannot overtake it.
    EXPECT_EQ(first.receive()["type"], "hello");
    EXPECT_EQ(handshake_status(server.port(), "/api/control"), 429u);
    first.send_text(R"({"type":"abort","reason":"user"})");
    EXPECT_THROW(for (;;) first.receive(), std::runtime_error);   // discarded: closed without a result
    // The lock taken here is a temporary and is given back at the end of the statement.
    EXPECT_TRUE(app::take_test_lock(server.db_path())) << "released with the discarded run";
}

TEST(BrowserTestSurface, SwitchedOffAnswersEveryRequestWithAShortPage) {
    BrowserTestServer server;
    // Flipped after the server has started, so the switch has to be read per request and not once
    // at the start.
    server.state().browser_test_enabled.store(false);
    // With the switch on, the second line without upgrade fields would get 400 and the third,
    // naming no run, 409. Both get 503 here, so the switch is looked at before either check.
    for (const auto* line : {"GET / HTTP/1.1", "GET /api/control HTTP/1.1", "POST /api/upload?run=x HTTP/1.1"}) {
        const auto answer = raw_exchange(server.port(), request(line, server.host(), "Content-Length: 0\r\n"));
        EXPECT_EQ(answer.status, 503u) << line;
        EXPECT_NE(answer.body.find("Browser tests are switched off on this computer."), std::string::npos) << line;
    }
}

// Reads a chunked download slowly: nothing until told, then to the end. True when the body ended
// with its last chunk (the server ended it) rather than the connection breaking.
struct SlowDownload {
    // Guards `may_read` only. The two results are written by the downloading thread without it and
    // may be read only after that thread is joined.
    std::mutex mutex;
    std::condition_variable go;
    bool may_read = false;
    // Counts the whole answer, with its head and the chunk framing.
    std::uint64_t bytes = 0;
    bool ended_by_server = false;

    void run(std::uint16_t port, const std::string& run_id) {
        BlockingClient client(port);
        client.send(request("GET /api/download?run=" + run_id + "&stream=0&r=1 HTTP/1.1",
                            "127.0.0.1:" + std::to_string(port)));
        {
            std::unique_lock lock(mutex);
            // The condition covers a release that came before the wait as well as a spurious
            // wakeup. Until then nothing is read, so the server's writes can stall on full socket
            // buffers, and it has to end the phase even so.
            go.wait(lock, [this] { return may_read; });
        }
        const auto text = client.read_to_end();
        bytes = text.size();
        // A chunked body ends with a chunk of size zero and a blank line; a broken connection
        // would leave that out.
        ended_by_server = text.starts_with("HTTP/1.1 200") && text.ends_with("\r\n0\r\n\r\n");
    }
    // May be called more than once: the test releases at the upload phase and again while cleaning
    // up.
    void release() {
        std::lock_guard lock(mutex);
        may_read = true;
        go.notify_all();
    }
};

TEST(BrowserTestSurface, AWholeRunEndsEachDirectionWithItsPhase) {
    BrowserTestServer server;
    WebPage page(server.port(), "/api/control");
    const auto hello = page.receive();
    ASSERT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["same_computer"], true);
    EXPECT_EQ(hello["streams"], 6);
    const std::string run_id = hello["run"];
    EXPECT_EQ(run_id.size(), 32u);
    page.send_text(R"({"type":"start","duration_secs":5,"browser":"test"})");

    SlowDownload download;
    std::thread downloader;
    // Shared between the test's thread and the uploader, hence atomic. The upload count and the
    // chunked answer are plain because they are read only after the join.
    std::atomic<bool> uploading{true};
    std::uint64_t upload_answers = 0;
    std::string chunked_answer;
    std::thread uploader;
    Json result;
    int idle_pings = 0;
    for (;;) {
        const auto message = page.receive();
        if (message["type"] == "ping") ++idle_pings;
        if (message["type"] == "phase" && message["phase"] == "download") {
            downloader = std::thread([&] { download.run(server.port(), run_id); });
            // The page's count, 10 Mbit/s on its own clock: the rate must come out of it exactly.
            for (int t = 0; t <= 5000; t += 100)
                page.send_text(Json{{"type", "received"}, {"elapsed_ms", t}, {"bytes", t * 1250}}.dump());
        }
        if (message["type"] == "phase" && message["phase"] == "upload") {
            // The download phase is over by now, so what the reader finds is what the server sent
            // within it, followed by its ending.
            download.release();
            uploader = std::thread([&] {
                {   // a chunked body has no length to refuse beforehand: refused on reaching the cap
                    BlockingClient client(server.port());
                    // The chunk announces hex 40000001, which is 1073741825 bytes and one over 1
                    // GiB. Only 4096 of them are sent, so the 413 has to come from the announced
                    // size.
                    client.send(request("POST /api/upload?run=" + run_id + "&stream=1 HTTP/1.1",
                                        "127.0.0.1:" + std::to_string(server.port()),
                                        "Transfer-Encoding: chunked\r\n") +
                                "40000001\r\n" + std::string(4096, 'x'));
                    chunked_answer = client.read_to_end();
                }
                while (uploading) {
                    // A new connection per round, since each request asks for a close after its
                    // answer.
                    BlockingClient client(server.port());
                    try {
                        client.send(request("POST /api/upload?run=" + run_id + "&stream=0 HTTP/1.1",
                                            "127.0.0.1:" + std::to_string(server.port()),
                                            "Content-Length: 4194304\r\n"));
                        // 4 << 20 is 4194304, the declared length exactly, so the server can
                        // finish the body and answer.
                        client.send(std::string(4 << 20, 'x'));
                        if (client.read_to_end().starts_with("HTTP/1.1 200")) ++upload_answers;
                    } catch (const std::exception&) {
                        break;   // the phase ended under a body: the server dropped it
                    }
                }
            });
        }
        // An error leaves the loop too, so the threads are joined before the outcome is checked.
        if (message["type"] == "result" || message["type"] == "error") {
            result = message;
            break;
        }
    }
    uploading = false;
    // If the run failed before its upload phase, the downloader is still waiting, and the join
    // would never return without this.
    download.release();
    if (downloader.joinable()) downloader.join();
    if (uploader.joinable()) uploader.join();

    // This check can return from the test, and destroying a thread that is still joinable ends the
    // program, so it stands after the joins.
    ASSERT_EQ(result["type"], "result") << result.dump();
    EXPECT_EQ(idle_pings, 20);
    const auto& figures = result["result"];
    // The page's last report is 5000 * 1250 = 6250000 bytes at 5000 ms, so 50000000 bits in 5 s.
    // The reports were sent in one burst, so a rate taken from their arrival times would come out
    // far higher.
    EXPECT_DOUBLE_EQ(figures["download_mbps"].get<double>(), 10.0);
    EXPECT_GT(figures["upload_mbps"].get<double>(), 0.0);
    EXPECT_GT(upload_answers, 0u);
    EXPECT_TRUE(chunked_answer.starts_with("HTTP/1.1 413")) << chunked_answer;
    EXPECT_EQ(figures["duration_secs"], 5);
    EXPECT_TRUE(download.ended_by_server) << "the download's body did not end with its phase";
    // 64 << 20 is 67108864 bytes. A server that went on filling the connection once the reader
    // started would have no such bound.
    EXPECT_LT(download.bytes, 64u << 20) << "the download kept sending past its phase";
    const auto after = raw_exchange(server.port(), request("GET /api/download?run=" + run_id + " HTTP/1.1", server.host()));
    EXPECT_EQ(after.status, 409u) << "a finished run still downloads";
}

}  // namespace
}  // namespace tavrolin::testing
