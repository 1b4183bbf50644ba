// The history commands on a real SQLite file, and the export to a file through a save dialog.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/history/storage.hpp"
#include "tests/commands/dispatch_fixture.hpp"

namespace tavrolin::testing {
namespace {

using app::Json;

// The exact first line of the export, with its newline. The column order is part of the format, so
// a new column has to be added here and as one more cell in the expected rows below.
constexpr const char* CSV_HEADER =
    "id,timestamp,remote_name,remote_ip,upload_mbps,download_mbps,duration_secs,latency_min_ms,latency_avg_ms,"
    "latency_max_ms,latency_jitter_ms,latency_loss_pct,parallel_streams,latency_median_ms,upload_loaded_samples,upload_loaded_p50_ms,upload_loaded_p90_ms,upload_loaded_p99_ms,upload_loaded_loss_pct,upload_grade,download_loaded_samples,download_loaded_p50_ms,download_loaded_p90_ms,download_loaded_p99_ms,download_loaded_loss_pct,download_grade,load_grade,"
    "local_link_kind,local_link_mbps,peer_link_kind,peer_link_mbps,link_ceiling_mbps,upload_retrans_pct,download_retrans_pct,local_link_mtu,local_link_duplex,local_link_common_mbps,local_link_supported_mbps,local_link_crc_errors,local_link_collisions,local_link_carrier_changes,local_wifi_freq_mhz,local_wifi_width_mhz,local_wifi_signal_dbm,local_wifi_tx_mbps,local_wifi_rx_mbps,peer_link_mtu,peer_link_duplex,peer_link_common_mbps,peer_link_supported_mbps,peer_link_crc_errors,peer_link_collisions,peer_link_carrier_changes,peer_wifi_freq_mhz,peer_wifi_width_mhz,peer_wifi_signal_dbm,peer_wifi_tx_mbps,peer_wifi_rx_mbps,upload_rtt_ms,upload_min_rtt_ms,upload_rwnd_limited_pct,upload_sndbuf_limited_pct,download_rtt_ms,download_min_rtt_ms,download_rwnd_limited_pct,download_sndbuf_limited_pct,upload_ceiling_pct,download_ceiling_pct,both_upload_mbps,both_download_mbps,both_sum_mbps,both_upload_share_pct,both_download_share_pct,both_loaded_samples,both_loaded_p50_ms,both_loaded_p90_ms,both_loaded_p99_ms,both_loaded_loss_pct,both_grade,both_note,rpm_idle,rpm_loaded,upload_rpm,download_rpm,both_rpm,rpm_method,realtime_profile,realtime_upload_loss_pct,realtime_download_loss_pct,realtime_upload_max_burst,realtime_download_max_burst,realtime_upload_jitter_ms,realtime_download_jitter_ms,realtime_upload_pdv_p95_ms,realtime_download_pdv_p95_ms,call_mos,calls_verdict,games_verdict,realtime_idle_call_mos,realtime_loaded_call_mos,realtime_periods,peer_kind,latency_source,udp_rate_mbps,udp_mbps,udp_loss_pct,udp_jitter_ms,udp_out_of_order\n";

// Fills the basic figures and leaves the other fields at their defaults, which is why the expected
// CSV rows below are mostly empty cells. Numbers print with two decimals, so 941.5 appears as
// 941.50, while whole-number fields such as the duration of 10 do not.
app::TestResult stored_result(std::string id, std::string timestamp) {
    app::TestResult result;
    result.id = std::move(id);
    result.timestamp = std::move(timestamp);
    result.remote_name = "desk";
    result.remote_ip = "192.168.1.7";
    result.upload_mbps = 941.5;
    result.download_mbps = 512.25;
    result.duration_secs = 10;
    result.latency_min_ms = 0.2;
    result.latency_avg_ms = 0.4;
    result.latency_max_ms = 1.5;
    result.latency_jitter_ms = 0.1;
    result.latency_loss_pct = 0;
    result.parallel_streams = 4;
    return result;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string and no error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Answers the save dialog as a user would, from another thread (the GTK main loop in the window).
class ScriptedDialogs final : public app::Dialogs {
public:
    explicit ScriptedDialogs(app::SaveFileAnswer answer) : answer_(std::move(answer)) {}
    ~ScriptedDialogs() override {
        // Clearing the vector joins every answering thread, so no callback is still running once
        // the object is gone. The lock is held during the join, so a callback must not call
        // save_file on this object again or the two would wait for each other.
        std::lock_guard lock(mutex_);
        answering_.clear();
    }

    // The answering thread may finish the whole call before emplace_back returns here; the lock
    // orders this bookkeeping before the destructor's.
    void save_file(app::SaveFileRequest request, std::function<void(app::SaveFileAnswer)> done) override {
        std::lock_guard lock(mutex_);
        // Recorded before the thread starts, so by the time the answer arrives the request is
        // already in the list.
        requests.push_back(std::move(request));
        // The lambda owns a copy of the answer and the moved callback, so the thread touches no
        // member of this object.
        answering_.emplace_back([answer = answer_, done = std::move(done)] { done(answer); });
    }
    // Unlike save_file, confirm and message call back at once on the caller's thread.
    void confirm(std::string, std::function<void(bool)> done) override { done(true); }
    void message(std::string, std::function<void()> done) override { done(); }

    // Public and read without the lock: the tests look at it after call_with has returned, when
    // the request has been recorded.
    std::vector<app::SaveFileRequest> requests;

private:
    app::SaveFileAnswer answer_;
    std::mutex mutex_;
    std::vector<std::jthread> answering_;
};

// Gives each test its own backend with an initialised database, so the history starts empty.
class DispatchHistory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app::init_db(backend.state().db_path.copy())); }
    // ASSERT_TRUE in a helper returns from the helper only. A failed store marks the test as
    // failed, but the test body goes on.
    void store(const app::TestResult& result) { ASSERT_TRUE(app::save_result(backend.state().db_path.copy(), result)); }
    DispatchFixture backend;
};

TEST_F(DispatchHistory, EmptyHistoryAnswersAnEmptyListAndTheHeaderAlone) {
    auto history = backend.call("get_history");
    ASSERT_TRUE(history);
    EXPECT_EQ(*history, Json::array());
    auto csv = backend.call("export_csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(*csv, Json(CSV_HEADER));
}

// The older run is stored first and must come out last, both in the JSON list and in the CSV rows.
// The newer timestamp has a fraction of a second, which has to survive storage unchanged.
TEST_F(DispatchHistory, AnswersStoredResultsNewestFirstAndClearsThem) {
    const auto older = stored_result("11111111-1111-4111-8111-111111111111", "2026-01-01T10:00:00+00:00");
    const auto newer = stored_result("22222222-2222-4222-8222-222222222222", "2026-01-02T10:00:00.250+00:00");
    store(older);
    store(newer);

    auto history = backend.call("get_history");
    ASSERT_TRUE(history);
    EXPECT_EQ(*history, Json::array({app::to_json(newer), app::to_json(older)}));
    auto csv = backend.call("export_csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(*csv, Json(std::string(CSV_HEADER) +
                         "22222222-2222-4222-8222-222222222222,2026-01-02T10:00:00.250+00:00,desk,192.168.1.7,941.50,512.25,10,0.20,0.40,1.50,0.10,0.00,4,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,tavrolin,tavrolin,,,,,\n"
                         "11111111-1111-4111-8111-111111111111,2026-01-01T10:00:00+00:00,desk,192.168.1.7,941.50,512.25,10,0.20,0.40,1.50,0.10,0.00,4,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,tavrolin,tavrolin,,,,,\n"));

    auto cleared = backend.call("clear_history");
    ASSERT_TRUE(cleared);
    // A successful clear has nothing to report, so it answers null.
    EXPECT_EQ(*cleared, Json(nullptr));
    EXPECT_EQ(*backend.call("get_history"), Json::array());
    // Clearing what is already empty is no error either.
    EXPECT_EQ(*backend.call("clear_history"), Json(nullptr));
}

TEST_F(DispatchHistory, OpensOneRunWithItsChartAndDeletesIt) {
    const auto charted = stored_result("33333333-3333-4333-8333-333333333333", "2026-01-03T10:00:00+00:00");
    const auto older = stored_result("44444444-4444-4444-8444-444444444444", "2026-01-01T10:00:00+00:00");
    // The first list holds throughput readings and the second round-trip times under load. Each
    // entry is phase, elapsed milliseconds and value, so {"upload", 1000, 941.5} comes back as
    // phase upload, elapsed_ms 1000, current_mbps 941.5.
    const app::RunSamples samples{{{"upload", 1000, 941.5}, {"download", 11000, 512.25}}, {{"upload", 1100, 0.5}}};
    ASSERT_TRUE(app::save_result(backend.state().db_path.copy(), charted, samples));
    store(older);

    // The expected value stands in its own parentheses because the macro would otherwise take the
    // commas inside the braces for argument separators.
    EXPECT_EQ(*backend.call("get_run", {{"id", charted.id}}),
              (Json{{"result", app::to_json(charted)},
                    {"samples",
                     {{"throughput",
                       {{{"phase", "upload"}, {"elapsed_ms", 1000}, {"current_mbps", 941.5}},
                        {{"phase", "download"}, {"elapsed_ms", 11000}, {"current_mbps", 512.25}}}},
                      {"loaded", {{{"phase", "upload"}, {"elapsed_ms", 1100}, {"rtt_ms", 0.5}}}}}}}));
    // Stored before charts were kept: the run opens without one.
    EXPECT_EQ(*backend.call("get_run", {{"id", older.id}}), (Json{{"result", app::to_json(older)}, {"samples", nullptr}}));

    // The answer tells whether a run was removed: true the first time, false once it is gone.
    // Deleting an absent run is therefore no error, whereas opening one is.
    EXPECT_EQ(*backend.call("delete_result", {{"id", charted.id}}), Json(true));
    EXPECT_EQ(*backend.call("delete_result", {{"id", charted.id}}), Json(false));
    const auto gone = backend.call("get_run", {{"id", charted.id}});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "No stored run 33333333-3333-4333-8333-333333333333");
    // The run without samples must still be there, which shows that the deletion was limited to
    // the given id.
    EXPECT_EQ(*backend.call("get_history"), Json::array({app::to_json(older)}));
    const auto no_id = backend.call("get_run");
    ASSERT_FALSE(no_id);
    EXPECT_EQ(no_id.error(), "invalid args `id` for command `get_run`: command get_run missing required key id");
}

TEST_F(DispatchHistory, DatabaseErrorsPassThroughUnchanged) {
    // A directory where the database file should be: the engine cannot open it.
    const auto blocked = backend.dir() / "blocked.db";
    std::filesystem::create_directory(blocked);
    // The path is changed after SetUp has initialised the good database. The commands must pick up
    // the new path from the state for the errors below to appear.
    backend.state().db_path.set(blocked.string());
    // The dialog is ready with a usable path, so the export could go ahead if it were reached.
    // That makes the empty request list at the end meaningful.
    ScriptedDialogs dialogs(std::optional<std::string>((backend.dir() / "out.csv").string()));
    for (const char* command :
         {"get_history", "clear_history", "export_csv", "export_csv_to_file", "get_run", "delete_result"}) {
        // get_run and delete_result need an id to get as far as the database; the other commands
        // ignore the extra key.
        auto answer = backend.call_with(dialogs, command, Json{{"id", "x"}});
        ASSERT_FALSE(answer) << command;
        // Looks for the engine's own words anywhere in the text, since the rest of the message is
        // not fixed here.
        EXPECT_NE(answer.error().find("unable to open database file"), std::string::npos) << command << ": " << answer.error();
    }
    // The dialog is not shown when there is nothing to save.
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(DispatchHistory, ExportToFileWritesWhatTheUserChose) {
    store(stored_result("33333333-3333-4333-8333-333333333333", "2026-01-03T10:00:00+00:00"));
    const auto target = backend.dir() / "chosen.csv";
    // The old file is made longer than the export, so a write that did not truncate would leave a
    // tail of x characters and fail the comparison. The temporary stream closes at the end of the
    // statement, before the export opens the file.
    std::ofstream(target) << "old contents that are longer than the new ones will ever be ............\n"
                          << std::string(4096, 'x');
    ScriptedDialogs dialogs(std::optional<std::string>(target.string()));

    auto answer = backend.call_with(dialogs, "export_csv_to_file", Json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(true));
    // The file must match the text that export_csv returns, so the two ways of exporting cannot
    // drift apart.
    EXPECT_EQ(Json(read_file(target)), *backend.call("export_csv"));

    // ASSERT and not EXPECT, because the lines below index the first request.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].filter_name, "CSV files");
    EXPECT_EQ(dialogs.requests[0].proposed_name, "tavrolin-results.csv");
    EXPECT_EQ(dialogs.requests[0].patterns, (std::vector<std::string>{"*.csv", "*.CSV"}));
}

TEST_F(DispatchHistory, ExportToFileCancelledOrImpossible) {
    // A row with an answer expects success with that value; a row with nullopt expects a failure
    // with the given error text.
    struct Case {
        const char* name;
        // Has three states: a path, an empty optional when the user cancels, or an error when no
        // dialog could be shown. Cancelling makes the command answer false, while an error is
        // passed on as the command's own error.
        app::SaveFileAnswer dialog_answer;
        std::optional<Json> answer;
        std::string error;
    };
    // The parent folder does not exist, so opening the file must fail. The check after the loop
    // makes sure the export did not create the folder to get round that.
    const auto missing_dir = backend.dir() / "no-such-dir" / "out.csv";
    const std::vector<Case> cases{
        {"cancelled", std::optional<std::string>(), Json(false), ""},
        {"folder gone", std::optional<std::string>(missing_dir.string()), std::nullopt, "No such file or directory"},
        {"a directory", std::optional<std::string>(backend.dir().string()), std::nullopt, "Is a directory"},
        {"no dialog in this face", fail(app::NO_SAVE_DIALOG_ERROR), std::nullopt, app::NO_SAVE_DIALOG_ERROR},
    };
    for (const auto& c : cases) {
        ScriptedDialogs dialogs(c.dialog_answer);
        auto answer = backend.call_with(dialogs, "export_csv_to_file", Json::object());
        if (c.answer) {
            ASSERT_TRUE(answer) << c.name;
            EXPECT_EQ(*answer, *c.answer) << c.name;
        } else {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error(), c.error) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missing_dir));
    // Counts the directory's entries, with a default-constructed iterator as the end. A partial or
    // temporary file left by one of the failed exports would raise the count above 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(backend.dir()), {}), 1);  // tavrolin.db only
}

TEST(DispatchNoDialogs, ExportToFileWithoutAWindowSaysSo) {
    DispatchFixture backend;
    // The database is set up so that the expected error can come from the missing dialog and not
    // from the export's database step, which runs first.
    ASSERT_TRUE(app::init_db(backend.state().db_path.copy()));
    auto answer = backend.call("export_csv_to_file");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), app::NO_SAVE_DIALOG_ERROR);
}

}  // namespace
}  // namespace tavrolin::testing
