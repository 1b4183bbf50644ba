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
              "parallel_streams INTEGER NOT NULL DEFAULT 1)");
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
              }));
}

TEST(ResultSql, InsertAndSelectTextsAreUnchanged) {
    EXPECT_EQ(app::insert_result_sql(),
              "INSERT INTO test_results (id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, "
              "duration_secs, latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, "
              "latency_loss_pct, parallel_streams) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    EXPECT_EQ(app::select_results_sql(),
              "SELECT id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, duration_secs, "
              "latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, latency_loss_pct, "
              "parallel_streams FROM test_results ORDER BY timestamp DESC");
}

}  // namespace
}  // namespace tavrolin::testing
