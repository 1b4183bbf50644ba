// The history table's statements are written out from the field table; they must stay the very
// texts that every existing database and older copy of the program were built with.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/history/result_sql.hpp"

namespace tavrolin::testing {
namespace {

TEST(ResultSql, CreateTableTextIsUnchanged) {
    EXPECT_EQ(app::create_results_table_sql(),
              "CREATE TABLE IF NOT EXISTS test_results ("
              "id TEXT PRIMARY KEY, "
              "timestamp TEXT NOT NULL, "
              "remote_name TEXT NOT NULL, "
              "remote_ip TEXT NOT NULL, "
              "upload_mbps REAL NOT NULL, "
              "download_mbps REAL NOT NULL, "
              "duration_secs INTEGER NOT NULL, "
              "latency_min_ms REAL NOT NULL DEFAULT 0, "
              "latency_avg_ms REAL NOT NULL DEFAULT 0, "
              "latency_max_ms REAL NOT NULL DEFAULT 0, "
              "latency_jitter_ms REAL NOT NULL DEFAULT 0, "
              "latency_loss_pct REAL NOT NULL DEFAULT 0, "
              "parallel_streams INTEGER NOT NULL DEFAULT 1, "
              "latency_median_ms REAL, "
              "upload_loaded_samples INTEGER, upload_loaded_p50_ms REAL, upload_loaded_p90_ms REAL, "
              "upload_loaded_p99_ms REAL, upload_loaded_loss_pct REAL, "
              "download_loaded_samples INTEGER, download_loaded_p50_ms REAL, download_loaded_p90_ms REAL, "
              "download_loaded_p99_ms REAL, download_loaded_loss_pct REAL)");
}

TEST(ResultSql, UpgradeAddsTheLatencyColumnsThenTheStreamCountInThatOrder) {
    EXPECT_EQ(app::upgrade_results_table_sql(),
              (std::vector<std::string>{
                  "ALTER TABLE test_results ADD COLUMN latency_min_ms REAL NOT NULL DEFAULT 0",
                  "ALTER TABLE test_results ADD COLUMN latency_avg_ms REAL NOT NULL DEFAULT 0",
                  "ALTER TABLE test_results ADD COLUMN latency_max_ms REAL NOT NULL DEFAULT 0",
                  "ALTER TABLE test_results ADD COLUMN latency_jitter_ms REAL NOT NULL DEFAULT 0",
                  "ALTER TABLE test_results ADD COLUMN latency_loss_pct REAL NOT NULL DEFAULT 0",
                  "ALTER TABLE test_results ADD COLUMN parallel_streams INTEGER NOT NULL DEFAULT 1",
                  "ALTER TABLE test_results ADD COLUMN latency_median_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_loaded_samples INTEGER",
                  "ALTER TABLE test_results ADD COLUMN upload_loaded_p50_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_loaded_p90_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_loaded_p99_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_loaded_loss_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN download_loaded_samples INTEGER",
                  "ALTER TABLE test_results ADD COLUMN download_loaded_p50_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN download_loaded_p90_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN download_loaded_p99_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN download_loaded_loss_pct REAL",
              }));
}

TEST(ResultSql, InsertAndSelectTextsAreUnchanged) {
    EXPECT_EQ(app::insert_result_sql(),
              "INSERT INTO test_results (id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, "
              "duration_secs, latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, "
              "latency_loss_pct, parallel_streams, latency_median_ms, upload_loaded_samples, upload_loaded_p50_ms, "
              "upload_loaded_p90_ms, upload_loaded_p99_ms, upload_loaded_loss_pct, download_loaded_samples, "
              "download_loaded_p50_ms, download_loaded_p90_ms, download_loaded_p99_ms, download_loaded_loss_pct) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
              "?21, ?22, ?23, ?24)");
    EXPECT_EQ(app::select_results_sql(),
              "SELECT id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, duration_secs, "
              "latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, latency_loss_pct, "
              "parallel_streams, latency_median_ms, upload_loaded_samples, upload_loaded_p50_ms, "
              "upload_loaded_p90_ms, upload_loaded_p99_ms, upload_loaded_loss_pct, download_loaded_samples, "
              "download_loaded_p50_ms, download_loaded_p90_ms, download_loaded_p99_ms, download_loaded_loss_pct "
              "FROM test_results ORDER BY timestamp DESC");
}

}  // namespace
}  // namespace tavrolin::testing
