// Whole tests against the real server on loopback, and against a peer that fails every download.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "faces/cli/run_to_completion.hpp"
#include "app/lib/runtime.hpp"
#include "app/history/run_samples.hpp"
#include "app/history/storage.hpp"
#include "app/client/test_run.hpp"
#include "app/client/test_lock.hpp"
#include "app/records/both_figures.hpp"
#include "app/records/rpm.hpp"
#include "app/context/context_server_hooks.hpp"
#include "core/awaitable_token.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A peer that measures latency and upload like a real server but answers every DOWNLOAD with
// six bytes that are not READY.
class NoDownloadPeer {
public:
    // The acceptor is already listening once it is constructed, so a client may connect before
    // accept() has run for the first time.
    NoDownloadPeer() : runtime_(1), acceptor_(runtime_.executor(), {asio::ip::address_v4::loopback(), 0}) {
        asio::co_spawn(runtime_.executor(), accept(), asio::detached);
    }
    // The runtime is stopped first because acceptor_ is declared after it and is destroyed before
    // it, while accept() still uses that acceptor.
    ~NoDownloadPeer() { runtime_.stop(); }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    // Each connection gets its own coroutine, so a probe and several streams can be open at the
    // same time.
    asio::awaitable<void> accept() {
        for (;;) {
            auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
            asio::co_spawn(acceptor_.get_executor(), answer(std::move(socket)), asio::detached);
        }
    }

    // Takes the first line as the command and plays one conversation. The coroutine owns the
    // socket, so returning closes the connection.
    static asio::awaitable<void> answer(tcp::socket socket) {
        boost::system::error_code ec;
        // Both helpers put errors into the shared ec instead of throwing; the loops below end by
        // looking at it.
        auto reply = [&](std::string_view text) -> asio::awaitable<void> {
            co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
        };
        asio::streambuf input;
        auto line = [&]() -> asio::awaitable<std::string> {
            const auto size = co_await asio::async_read_until(socket, input, '\n',
                                                              asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return std::string();
            // The buffer may hold more than one line. size counts up to and including the line
            // feed, so just that much is copied and consumed, and the rest waits for the next
            // call.
            std::string text(asio::buffers_begin(input.data()), asio::buffers_begin(input.data()) + size);
            input.consume(size);
            co_return text;
        };
        const auto command = co_await line();
        if (command.starts_with("LATENCY")) {
            co_await reply("READY\n");
            while (!ec && co_await line() == "PING\n") co_await reply("PONG\n");
        } else if (command.starts_with("UPLOAD")) {
            co_await reply("READY\n");
            // Bytes that arrived in the same read as the command line are already in the buffer
            // and belong to the count.
            std::uint64_t received = input.size();
            std::vector<char> chunk(131072);
            while (!ec) received += co_await socket.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
            ec = {};
            // The loop ended because the client finished its sending side. It still reads, so the
            // total can be sent after that.
            const auto result = fmt::format("RESULT {} 1000\n", received);
            co_await reply(result);
        } else {
            co_await reply("NOPE!\n");
        }
    }

    app::Runtime runtime_;
    tcp::acceptor acceptor_;
};

// The context is never run: opening, binding and reading the endpoint are all synchronous. A
// connection to the returned port is then refused at once rather than left to time out.
std::uint16_t closed_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();  // closed again when the acceptor goes
}

// Runs complete tests through run_test. The framework builds a new fixture for each case, so each
// one starts with an empty history and an empty event list.
class RunTestTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string db_path = (dir.path() / "tavrolin.db").string();
    app::Runtime runtime{2};
    app::AppState state;
    RecordingSink events;

    void SetUp() override {
        ASSERT_TRUE(app::init_db(db_path));
        // A case that needs a broken path replaces only this one. The fixture's db_path stays
        // valid for stored() and TearDown.
        state.db_path.set(db_path);
    }

    // However the test ended, it let the lock go.
    void TearDown() override { EXPECT_TRUE(app::take_test_lock(db_path)); }

    Result<app::TestResult> run(std::uint16_t port, std::uint64_t duration_secs, std::uint32_t streams) {
        return run(app::TestRequest{"127.0.0.1", port, "Loopback peer", duration_secs, streams});
    }

    // Returns only with the finished result, so the cases can read the recorded events afterwards
    // without waiting for them.
    Result<app::TestResult> run(app::TestRequest request) {
        app::AppHandle handle{state, events, runtime};
        return app::run_to_completion(runtime.executor(), app::run_test(handle, std::move(request)));
    }

    std::vector<std::string> phases() const {
        std::vector<std::string> names;
        for (const auto& event : events.events_named(app::EVENT_TEST_PHASE)) names.push_back(event.payload);
        return names;
    }

    std::vector<app::TestResult> stored() const {
        auto results = app::get_all_results(db_path);
        EXPECT_TRUE(results) << results.error();
        return results ? *results : std::vector<app::TestResult>{};
    }
};

TEST_F(RunTestTest, WholeTestOnLoopbackEmitsPhasesInOrderAndStoresWhatItReturns) {
    LoopbackServer server;
    // Must exist before the run, since it sees only what is logged during its own lifetime.
    LogCapture log("commands");
    // Zero streams are requested and one is used, as the log line and parallel_streams below both
    // show. Two seconds are needed because a throughput phase gives no samples in its first
    // second.
    auto result = run(server.port(), 2, 0);
    ASSERT_TRUE(result) << result.error();

    EXPECT_TRUE(log.contains(fmt::format(
        "info Starting test -> 127.0.0.1:{} for 2s per direction, 1 parallel stream(s)", server.port())));
    // Formatting the returned figure with the same two decimals gives the exact text to look for,
    // so no tolerance is needed.
    EXPECT_TRUE(log.contains(fmt::format("info Upload complete: {:.2f} Mbps", result->upload_mbps)));
    EXPECT_TRUE(log.contains(fmt::format("info Download complete: {:.2f} Mbps", result->download_mbps)));

    // Every sample lies inside its own phase, and the time axis runs on from upload into download.
    std::string phase;
    std::vector<std::string> order;
    std::uint64_t last_upload_ms = 0;
    std::uint64_t first_download_ms = 0;
    for (const auto& event : events.events()) {
        if (event.name == app::EVENT_TEST_PHASE) {
            phase = event.payload;
            order.push_back(phase);
            continue;
        }
        // In this run each event that is not a phase change names the phase it belongs to, and
        // that must be the one announced last. A sample arriving late from a finished phase would
        // fail here.
        ASSERT_EQ(event.payload["phase"], phase);
        const std::uint64_t elapsed = event.payload["elapsed_ms"];
        if (phase == "upload") {
            EXPECT_GE(elapsed, 1000u);
            last_upload_ms = elapsed;
        }
        // Zero stands for "none seen yet", so only the first download event sets the value.
        if (phase == "download" && first_download_ms == 0) first_download_ms = elapsed;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"latency", "upload", "download"}));
    EXPECT_EQ(events.events_named(app::EVENT_TEST_PROGRESS).front().payload["phase"], "latency");
    ASSERT_GT(last_upload_ms, 0u) << "a 2 s phase has samples after its first second";
    EXPECT_GT(first_download_ms, last_upload_ms);
    // The upload takes at least 2000 ms and the download's first second gives no samples, so its
    // first one lies at 3000 ms or later on the common axis.
    EXPECT_GE(first_download_ms, 2000u + 1000u) << "offset by the upload phase's measured length";

    EXPECT_EQ(result->remote_name, "Loopback peer");
    EXPECT_EQ(result->remote_ip, "127.0.0.1");
    EXPECT_EQ(result->duration_secs, 2u);
    EXPECT_EQ(result->parallel_streams, 1u);
    // Exact comparison is right here: with no probe lost the share is zero itself, not a rounded
    // value.
    EXPECT_EQ(result->latency_loss_pct, 0.0);
    ASSERT_TRUE(result->latency_median_ms);
    EXPECT_GE(*result->latency_median_ms, result->latency_min_ms);
    EXPECT_LE(*result->latency_median_ms, result->latency_max_ms);
    // The probe beside each throughput phase: samples after its first second, none lost.
    ASSERT_TRUE(result->upload_loaded_samples && result->download_loaded_samples);
    EXPECT_GT(*result->upload_loaded_samples, 0u);
    EXPECT_GT(*result->download_loaded_samples, 0u);
    EXPECT_EQ(result->upload_loaded_loss_pct, 0.0);
    EXPECT_EQ(result->download_loaded_loss_pct, 0.0);
    // Each answered probe was announced once and counted once, so the events add up to the two
    // sample counts. A probe dropped from either side breaks the equality.
    EXPECT_EQ(events.events_named(app::EVENT_TEST_LOADED_LATENCY).size(),
              *result->upload_loaded_samples + *result->download_loaded_samples);
    EXPECT_GT(result->upload_mbps, 0.0);
    EXPECT_GT(result->download_mbps, 0.0);
    // 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(result->id.size(), 36u);
    EXPECT_TRUE(result->timestamp.ends_with("+00:00")) << result->timestamp;
    // Compares the whole record, so a field that is returned but not written, or changed on the
    // way through the database, fails here.
    EXPECT_EQ(stored(), std::vector<app::TestResult>{*result});

    // The stored chart is what the live chart drew, as storing keeps it: every throughput sample
    // and answered probe, compared with what encoding the drawn values must give rather than
    // within a tolerance that a value on a rounding boundary can miss.
    const auto run = app::get_run(db_path, result->id);
    // Three separate conditions: the read worked, a row with this id exists, and that row has a
    // chart. Each must hold before the dereferences below.
    ASSERT_TRUE(run && *run && (*run)->samples);
    app::RunSamples drawn;
    for (const auto& event : events.events_named(app::EVENT_TEST_PROGRESS)) {
        const auto& payload = event.payload;
        // The stored chart has no latency phase, so those samples are left out of the expected one
        // as well.
        if (payload["phase"] == "latency") continue;
        drawn.throughput.push_back({payload["phase"].get<std::string>(), payload["elapsed_ms"].get<std::uint64_t>(),
                                    payload["current_mbps"].get<double>()});
    }
    for (const auto& event : events.events_named(app::EVENT_TEST_LOADED_LATENCY)) {
        const auto& payload = event.payload;
        drawn.loaded.push_back({payload["phase"].get<std::string>(), payload["elapsed_ms"].get<std::uint64_t>(),
                                payload["rtt_ms"].get<double>()});
    }
    // Storing rounds the values, so the drawn samples go through the same encoding and back before
    // they are compared.
    const auto as_stored = app::decode_run_samples(app::encode_run_samples(drawn));
    ASSERT_TRUE(as_stored);
    EXPECT_EQ(*(*run)->samples, *as_stored);
}

TEST_F(RunTestTest, StreamCountIsClampedToOneToSixteen) {
    LoopbackServer server;
    // 40 is cut to 16, while 16 and 3 pass unchanged. The lower edge, 0 raised to 1, is covered by
    // the whole test on loopback above.
    for (const auto& [requested, used] : {std::pair{40u, 16u}, std::pair{16u, 16u}, std::pair{3u, 3u}}) {
        SCOPED_TRACE(requested);
        auto result = run(server.port(), 1, requested);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->parallel_streams, used);
    }
    // Three runs in a row also show that each one released the lock for the next.
    EXPECT_EQ(stored().size(), 3u);
}

TEST_F(RunTestTest, RefusedPeerEndsInTheLatencyPhaseWithNothingStored) {
    auto result = run(closed_port(), 1, 1);
    ASSERT_FALSE(result);
    // Only the start is compared, because the rest is the system's own wording for the failure.
    EXPECT_TRUE(result.error().starts_with("Latency connect failed: ")) << result.error();
    // The phase is announced before the connection is tried, so it appears even though nothing was
    // measured.
    EXPECT_EQ(phases(), std::vector<std::string>{"latency"});
    EXPECT_TRUE(stored().empty());
}

TEST_F(RunTestTest, DownloadWhoseEveryStreamFailsEndsTheTestAndDropsTheUpload) {
    NoDownloadPeer peer;
    // Both streams get the wrong reply. The download therefore has no stream left to measure, and
    // the whole test fails.
    auto result = run(peer.port(), 1, 2);
    ASSERT_FALSE(result);
    // The peer's line is quoted as it came, including its line feed.
    EXPECT_EQ(result.error(), "Download expected READY, got: NOPE!\n");
    EXPECT_EQ(phases(), (std::vector<std::string>{"latency", "upload", "download"}));
    // The upload had already been measured, but a test that ends early leaves no partial record.
    EXPECT_TRUE(stored().empty());
}

TEST_F(RunTestTest, AResultThatCannotBeStoredIsNotReturned) {
    LoopbackServer server;
    // A directory where the database file should be: the engine cannot open it.
    const auto blocked = dir.path() / "blocked.db";
    std::filesystem::create_directory(blocked);
    // The lock file's directory exists, so the lock is taken and the phases run. The failure comes
    // only at the end, when the result is to be stored.
    state.db_path.set(blocked.string());
    auto result = run(server.port(), 1, 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "unable to open database file");
    EXPECT_EQ(phases(), (std::vector<std::string>{"latency", "upload", "download"}));
}

TEST_F(RunTestTest, ALockFileThatCannotBeOpenedIsReportedBeforeAnyPhase) {
    LoopbackServer server;
    // Here the directory itself is missing, so the lock file cannot be opened. Since the lock is
    // taken before the first phase, the test ends without having announced one.
    state.db_path.set((dir.path() / "gone" / "tavrolin.db").string());
    auto result = run(server.port(), 1, 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cannot open the test lock file " + (dir.path() / "gone" / "tavrolin.test.lock").string() +
                                  ": No such file or directory");
    EXPECT_TRUE(phases().empty());
}

// Both ends answer LINK and SENDER: the record holds both links and TCP's view at both senders.
TEST_F(RunTestTest, ACopyThatTellsItsSideFillsBothEnds) {
    LoopbackServer server({}, LoopbackServer::Families::Ipv4, app::context_server_hooks(std::make_shared<app::SentStreams>()));
    auto result = run(server.port(), 2, 2);  // progress comes after a phase's first second
    ASSERT_TRUE(result) << result.error();
    // Client and server run on the same machine, so each end reports the same kind of link.
    for (const auto* side : {&result->local_link_kind, &result->peer_link_kind}) EXPECT_EQ(*side, "loopback");
    // value_or(0) lets a single check reject both a missing MTU and one of zero.
    for (const auto* mtu : {&result->local_link_mtu, &result->peer_link_mtu}) EXPECT_GT(mtu->value_or(0), 0);
    EXPECT_EQ(result->peer_link_crc_errors, result->local_link_crc_errors) << "one loopback device, both ends";
    EXPECT_FALSE(result->link_ceiling_mbps) << "loopback has no speed to carry";
    for (const auto* pct : {&result->upload_retrans_pct, &result->download_retrans_pct}) {
        // The assertion stops the case before the dereferences below. In **pct the first star
        // follows the pointer and the second opens the optional.
        ASSERT_TRUE(pct->has_value());
        EXPECT_GE(**pct, 0.0);
        // A loopback sender may still retransmit now and then, so the bound leaves some room
        // instead of demanding zero.
        EXPECT_LT(**pct, 5.0);
    }
    for (const auto* rtt : {&result->upload_rtt_ms, &result->download_rtt_ms}) EXPECT_GT(rtt->value_or(0), 0.0);
    for (const auto* share : {&result->upload_rwnd_limited_pct, &result->download_sndbuf_limited_pct}) {
        ASSERT_TRUE(share->has_value());
        EXPECT_LE(**share, 100.0);
    }
    EXPECT_EQ(stored(), std::vector<app::TestResult>{*result});
    // The upload's progress told its retransmissions as they came; the download's sender is the peer.
    const auto told = events.events_named(app::EVENT_TEST_RETRANSMISSIONS);
    ASSERT_FALSE(told.empty());
    // This end can count only what it sends itself, so the live figures belong to the upload
    // alone.
    for (const auto& event : told) EXPECT_EQ(event.payload["phase"], "upload");
}

// An older copy knows only the protocol's own commands: it closes without a word (as the server
// always has for an unknown command), stays silent, or answers something else. The test runs as
// before, and only the peer's side is unknown.
TEST_F(RunTestTest, AnOlderCopyLeavesOnlyThePeerSideUnknown) {
    const auto silent = [](std::string, core::ConnectionEnds) -> asio::awaitable<std::optional<std::string>> {
        // Five minutes is far longer than the whole case. The run can finish only if the client
        // gives up waiting for the answer by itself.
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::minutes(5));
        co_await timer.async_wait(tuple_awaitable);
        co_return std::nullopt;
    };
    const auto other_reply = [](std::string, core::ConnectionEnds) -> asio::awaitable<std::optional<std::string>> {
        co_return "ERROR unknown command\n";
    };
    struct Case {
        const char* name;
        core::ServerHooks hooks;
    };
    // The first case has no hook at all, so the server treats the command as unknown and closes.
    // The other two replace that behaviour with silence and with a wrong reply.
    const Case cases[] = {
        {"closes", {}},
        {"stays silent", {.answer_command = silent}},
        {"answers something else", {.answer_command = other_reply}},
    };
    for (const auto& [name, hooks] : cases) {
        SCOPED_TRACE(name);
        // Each case gets a new server, because the hooks are fixed when it is constructed.
        LoopbackServer server({}, LoopbackServer::Families::Ipv4, hooks);
        auto result = run(server.port(), 1, 1);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->local_link_kind, "loopback");
        EXPECT_TRUE(result->upload_retrans_pct.has_value()) << "this end's own view needs nobody";
        // A braced list needs one element type, so the checks are split into text, fractional and
        // whole-number fields.
        for (const auto& field : {result->peer_link_kind, result->peer_link_duplex}) EXPECT_FALSE(field);
        // In the download the peer is the sender, so its retransmissions, round trip and window
        // limits are known only to it. The ceiling is absent as well when the peer's link is
        // unknown.
        for (const auto& field : {result->peer_link_mbps, result->link_ceiling_mbps, result->download_retrans_pct,
                                  result->download_rtt_ms, result->download_rwnd_limited_pct})
            EXPECT_FALSE(field);
        for (const auto& field : {result->peer_link_mtu, result->peer_link_crc_errors}) EXPECT_FALSE(field);
        EXPECT_GT(result->download_mbps, 0.0);
    }
    // All three runs are stored, so an unknown peer side does not keep a result out of the
    // history.
    EXPECT_EQ(stored().size(), 3u);
}

// Both directions at once needs no command beyond UPLOAD and DOWNLOAD: a copy without any of the
// newer hooks serves it. Its two series and its probe continue the time axis after the download.
TEST_F(RunTestTest, BothDirectionsAtOnceRunsAgainstAnOlderCopyAfterTheDownload) {
    LoopbackServer server;
    LogCapture log("commands");
    app::TestRequest request{"127.0.0.1", server.port(), "Loopback peer", 2, 1};
    // Off unless asked for: the other cases leave it alone and see only three phases.
    request.both = true;
    auto result = run(request);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(phases(), (std::vector<std::string>{"latency", "upload", "download", "both"}));
    ASSERT_TRUE(result->both_upload_mbps && result->both_download_mbps);
    EXPECT_GT(*result->both_upload_mbps, 0.0);
    EXPECT_GT(*result->both_download_mbps, 0.0);
    // The note gives the reason when the phase could not be measured, so it must be absent beside
    // real figures.
    EXPECT_FALSE(result->both_note);
    EXPECT_TRUE(log.contains(fmt::format("info Both directions at once complete: {:.2f} Mbps up, {:.2f} Mbps down",
                                         *result->both_upload_mbps, *result->both_download_mbps)));

    std::uint64_t last_download_ms = 0;
    std::set<std::string> both_series;
    std::string phase;
    for (const auto& event : events.events()) {
        if (event.name == app::EVENT_TEST_PHASE) phase = event.payload;
        if (event.name != app::EVENT_TEST_PROGRESS) continue;
        // Overwritten by each download sample, so it holds the last one by the time the phase
        // "both" begins.
        if (phase == "download") last_download_ms = event.payload["elapsed_ms"];
        if (phase != "both") continue;
        // The announced phase is "both", but its samples carry the name of their series. They
        // cannot be compared with the phase name as in the one-way phases.
        both_series.insert(event.payload["phase"].get<std::string>());
        // Both series are checked against the same end of the download, so neither may start again
        // from zero.
        EXPECT_GT(event.payload["elapsed_ms"].get<std::uint64_t>(), last_download_ms);
    }
    EXPECT_EQ(both_series, (std::set<std::string>{"both_upload", "both_download"}));
    ASSERT_TRUE(result->both_loaded_samples);
    EXPECT_GT(*result->both_loaded_samples, 0u);
    EXPECT_TRUE(result->both_loaded_p50_ms && result->both_rpm);
    // value_or(0) makes a missing figure fail in the same way as a zero one.
    for (const auto& rpm : {result->rpm_idle, result->rpm_loaded, result->upload_rpm, result->download_rpm})
        EXPECT_GT(rpm.value_or(0), 0.0);
    EXPECT_EQ(result->rpm_method, std::string(app::RPM_METHOD));
    EXPECT_EQ(stored(), std::vector<app::TestResult>{*result});

    // The stored chart keeps the phase's two series and its probe beside the one-way phases.
    const auto run = app::get_run(db_path, result->id);
    ASSERT_TRUE(run && *run && (*run)->samples);
    std::set<std::string> stored_series, stored_probes;
    for (const auto& sample : (*run)->samples->throughput) stored_series.insert(sample.phase);
    for (const auto& sample : (*run)->samples->loaded) stored_probes.insert(sample.phase);
    // Latency has no throughput series, and the phase with both directions contributes two, which
    // makes four names.
    EXPECT_EQ(stored_series, (std::set<std::string>{"upload", "download", "both_upload", "both_download"}));
    // One probe runs beside both directions together, so it is stored under "both" and not once
    // per direction.
    EXPECT_EQ(stored_probes, (std::set<std::string>{"upload", "download", "both"}));
}

// A peer that serves one connection at a time cannot take both directions at once: the phase is
// skipped with its reason, and the rest of the result is kept as it was measured.
TEST_F(RunTestTest, BothDirectionsThatCannotRunLeaveANoteAndTheRestStands) {
    core::ServerLimits one_at_a_time;
    // The one-way phases get by with a single connection when one stream is used and no probe
    // runs. Two directions at once need at least two.
    one_at_a_time.max_connections = 1;
    LoopbackServer server(one_at_a_time);
    app::TestRequest request{"127.0.0.1", server.port(), "Loopback peer", 1, 1};
    request.both = true;
    request.loaded_probe = false;  // a probe would take the one connection in the one-way phases too
    auto result = run(request);
    // The run still counts as a success: a failure in this last phase becomes a note, whereas a
    // failed download ends the test.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(phases(), (std::vector<std::string>{"latency", "upload", "download", "both"}));
    ASSERT_TRUE(result->both_note);
    EXPECT_TRUE(result->both_note->starts_with("Both directions at once not measured: ")) << *result->both_note;
    // Neither figure is reported, even if one direction did get the single connection.
    EXPECT_FALSE(result->both_upload_mbps || result->both_download_mbps);
    // Without figures there is nothing to grade, so the answer is no grade rather than a bad one.
    EXPECT_EQ(app::both_grade(*result), std::nullopt);
    EXPECT_GT(result->upload_mbps, 0.0);
    EXPECT_GT(result->download_mbps, 0.0);
    // The comparison covers the note too, so the reason is kept in the history with the result.
    EXPECT_EQ(stored(), std::vector<app::TestResult>{*result});
}

}  // namespace
}  // namespace tavrolin::testing
