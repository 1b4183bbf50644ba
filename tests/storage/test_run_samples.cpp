// A run's chart samples: their compact form, and how they are kept beside the run in the history
// file (an older file included).

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app/history/csv.hpp"
#include "app/history/result_sql.hpp"
#include "app/history/run_samples.hpp"
#include "app/history/storage.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using app::LoadedLatencySample;
using app::RunSamples;
using app::SpeedSample;
using namespace std::string_literals;

// Tests that a run's chart samples survive being packed into a blob and being stored in SQLite.
// The codec tests pass samples through encode_run_samples and decode_run_samples, then feed the
// decoder broken blobs and check the reason it gives. The StoredRuns tests use a database file in
// a temporary directory: a run saved with samples must open with them, take them along when it is
// deleted and leave none behind when its save is refused. Both groups share one small chart, whose
// values have at most three decimals so that they compare equal after rounding to thousandths.
RunSamples chart_of_a_short_run() {
    return RunSamples{
        {{"upload", 1000, 941.5}, {"upload", 1100, 940.123}, {"download", 3100, 0}, {"download", 3200, 12345.678}},
        {{"upload", 1050, 0.412}, {"download", 3150, 41.0}, {"download", 3250, 2000.001}}};
}

TEST(RunSamplesCodec, ReadsBackWhatTheChartDrewToTheThousandth) {
    const RunSamples samples = chart_of_a_short_run();
    EXPECT_EQ(app::decode_run_samples(app::encode_run_samples(samples)).value(), samples);

    RunSamples untidy;
    // The download sample is given first but comes back after the upload ones. 1.0004 rounds down
    // to 1.0 and 3.0005 up to 3.001. Upload at time 1000 is given twice, and just the finite value
    // is kept.
    untidy.throughput = {{"download", 3200, 1.0004},  {"latency", 10, 0.3},     {"upload", 1200, 2.0},
                         {"upload", 1100, -1.0},      {"upload", 1000, std::nan("")},
                         {"upload", 1050, std::numeric_limits<double>::infinity()}, {"upload", 1000, 3.0005}};
    // 0.0004 rounds to 0.0 and the sample stays: zero is a value to draw, a negative number is
    // not.
    untidy.loaded = {{"upload", 1150, 0.0004}, {"sideways", 1, 1.0}};
    // Out of order comes back in time order, each direction on its own; what no chart draws is
    // left out (the latency phase's pings, unknown phases, values that are negative or not finite).
    const RunSamples tidied{{{"upload", 1000, 3.001}, {"upload", 1200, 2.0}, {"download", 3200, 1.0}},
                            {{"upload", 1150, 0.0}}};
    EXPECT_EQ(app::decode_run_samples(app::encode_run_samples(untidy)).value(), tidied);
    // A chart without samples still encodes to some bytes, since an empty blob is refused as
    // damaged in the next test.
    EXPECT_EQ(app::decode_run_samples(app::encode_run_samples({})).value(), RunSamples{});
}

TEST(RunSamplesCodec, ADamagedBlobIsRefusedWithWhatIsWrong) {
    const std::string good = app::encode_run_samples(chart_of_a_short_run());
    struct Case {
        std::string blob;
        std::string error;
    };
    const std::string prefix = "The stored chart of this run is damaged: ";
    // Blobs with zero bytes inside are built with an explicit length or the s suffix, because a
    // string made from a plain literal ends at its first zero byte. Dropping or adding one byte of
    // a valid blob must fail too, so the decoder has to use up its input exactly.
    const std::vector<Case> cases{
        {"", "it is empty"},
        {std::string("\x03\0\0\0\0", 5), "its encoding 3 is unknown"},
        // The series of both directions at once are announced but missing.
        {std::string("\x02\0\0\0\0", 5), "it ends early"},
        {good.substr(0, good.size() - 1), "it ends early"},
        {good + '\0', "bytes follow its end"},
        {std::string("\x01\xff\xff\xff\x0f", 5), "a count exceeds its data"},
        {std::string("\x01\x01", 2) + std::string(10, '\xff') + "\x01", "a number is too large"},
        // More than a billion: no rate or round trip is written that large.
        {"\x01\x01\x00\x81\x80\x80\x80\x80\x20\x00\x00\x00"s, "a value is too large"},
        // Two deltas that together pass the largest time.
        {"\x01\x02"s + std::string(9, '\xff') + "\x01\x00"s + std::string(9, '\xff') + "\x01\x00"s,
         "a time is too large"},
    };
    for (const auto& [blob, error] : cases) {
        SCOPED_TRACE(error);
        const auto decoded = app::decode_run_samples(blob);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), prefix + error);
    }
}

app::TestResult stored_result(std::string id, std::string timestamp) {
    app::TestResult result;
    result.id = std::move(id);
    result.timestamp = std::move(timestamp);
    result.remote_name = "NAS";
    result.remote_ip = "10.0.0.2";
    result.upload_mbps = 900;
    result.download_mbps = 910;
    result.duration_secs = 10;
    result.parallel_streams = 4;
    return result;
}

class StoredRuns : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = (dir.path() / "tavrolin.db").string();

    // Gives nullopt for an unknown id and for a failed read alike, but a failed read is also
    // recorded as a test failure, so it cannot pass for a missing run.
    std::optional<app::StoredRun> run(const std::string& id) {
        auto found = app::get_run(path, id);
        EXPECT_TRUE(found) << found.error();
        return found ? *found : std::nullopt;
    }
};

TEST_F(StoredRuns, ARunOpensWithItsSamplesAndGoesWithThemWhenDeleted) {
    ASSERT_TRUE(app::init_db(path));
    const auto charted = stored_result("charted", "2026-01-02T00:00:00+00:00");
    const auto bare = stored_result("bare", "2026-01-01T00:00:00+00:00");
    ASSERT_TRUE(app::save_result(path, charted, chart_of_a_short_run()));
    ASSERT_TRUE(app::save_result(path, bare));

    const auto opened = run("charted");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->result, charted);
    EXPECT_EQ(opened->samples, chart_of_a_short_run());
    ASSERT_TRUE(run("bare"));
    EXPECT_FALSE(run("bare")->samples) << "stored without samples";
    EXPECT_FALSE(run("no-such-id"));

    EXPECT_EQ(app::delete_result(path, "charted").value(), true);
    EXPECT_EQ(app::delete_result(path, "charted").value(), false) << "already gone";
    EXPECT_FALSE(run("charted"));
    EXPECT_EQ(app::get_all_results(path).value(), std::vector<app::TestResult>{bare});
    SQLite::Database db(path);
    // Counted in the table itself, because get_run finds no run for a deleted id and so could not
    // reveal samples left over without their result.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM run_samples").getInt(), 0);

    ASSERT_TRUE(app::save_result(path, charted, chart_of_a_short_run()));
    ASSERT_TRUE(app::clear_all(path));
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM run_samples").getInt(), 0);
    EXPECT_TRUE(app::get_all_results(path).value().empty());
}

TEST_F(StoredRuns, AResultRefusedForItsIdLeavesNoSamplesBehind) {
    ASSERT_TRUE(app::init_db(path));
    ASSERT_TRUE(app::save_result(path, stored_result("same", "2026-01-01T00:00:00+00:00")));
    // The stored row has no samples, so samples found under this id afterwards could come from
    // nothing but the refused save. Result and samples must go in together or not at all.
    const auto refused = app::save_result(path, stored_result("same", "2026-02-01T00:00:00+00:00"), chart_of_a_short_run());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "UNIQUE constraint failed: test_results.id");
    EXPECT_FALSE(run("same")->samples);
}

TEST_F(StoredRuns, DamagedSamplesFailTheOpeningNotTheHistory) {
    ASSERT_TRUE(app::init_db(path));
    ASSERT_TRUE(app::save_result(path, stored_result("a", "2026-01-01T00:00:00+00:00"), chart_of_a_short_run()));
    // The temporary connection closes at the end of this statement, before get_run opens the file.
    SQLite::Database(path, SQLite::OPEN_READWRITE).exec("UPDATE run_samples SET samples = x'0102'");
    const auto opened = app::get_run(path, "a");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "The stored chart of this run is damaged: a count exceeds its data");
    EXPECT_EQ(app::get_all_results(path).value().size(), 1u);
}

// A file written before samples were kept (the results table as it is, no samples table): every
// row stays, the CSV is byte for byte the same, its runs open without a chart, and new runs keep
// theirs.
TEST_F(StoredRuns, AnOlderHistoryFileIsUpgradedInPlace) {
    {
        // OPEN_CREATE is needed because the file does not exist yet. The block closes the
        // connection before the functions under test use the file.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(app::create_results_table_sql());
    }
    auto quoted = stored_result("old-1", "2025-01-01T00:00:00+00:00");
    quoted.remote_name = "Lab, \"PC\"";
    quoted.download_loaded_p50_ms = 12.5;
    // Saved before init_db has run, while there is no samples table: a save without samples must
    // not need one.
    ASSERT_TRUE(app::save_result(path, quoted));
    ASSERT_TRUE(app::save_result(path, stored_result("old-2", "2025-01-02T00:00:00+00:00")));
    const auto csv_before = app::export_csv(path).value();
    ASSERT_TRUE(app::init_db(path));
    EXPECT_EQ(app::export_csv(path).value(), csv_before);
    EXPECT_EQ(app::get_all_results(path).value().size(), 2u);
    const auto old = run("old-1");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->result, quoted);
    EXPECT_FALSE(old->samples);

    ASSERT_TRUE(app::save_result(path, stored_result("new", "2026-01-01T00:00:00+00:00"), chart_of_a_short_run()));
    ASSERT_TRUE(app::init_db(path)) << "a second start finds everything in place";
    EXPECT_EQ(run("new")->samples, chart_of_a_short_run());
    EXPECT_EQ(app::get_all_results(path).value().size(), 3u);
}

}  // namespace
}  // namespace tavrolin::testing
