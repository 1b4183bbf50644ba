// The history table's statements are written out from the field table; they must stay the very
// texts that every existing database and older copy of the program were built with.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/history/result_sql.hpp"

namespace tavrolin::testing {
namespace {

// Pins the SQL texts of the history table character for character: creating it, bringing an older
// one up to date, inserting a row and reading the rows back. The texts depend on one another. The
// create and upgrade texts must lead to the same column order, and the insert and select texts
// name those 99 columns in that order too, so a column has the same place throughout. A new column
// therefore changes the expectations of all three tests at once. No database is opened here; what
// SQLite makes of such tables is checked on real files by the storage tests.
TEST(ResultSql, CreateTableTextIsUnchanged) {
    // The compiler joins the adjacent literals into one string, so the line breaks here mean
    // nothing while each comma and space inside the quotes counts. IF NOT EXISTS leaves a table
    // that is already there as it is, which also means that it adds no columns to an old one; the
    // upgrade statements do that. Columns come in three kinds: the seven from id to duration_secs,
    // which have no default to fall back on, those that are NOT NULL with a default such as 0, 1
    // or 'tavrolin', and nullable ones, where NULL stands for an absent figure and 0 stays a real
    // reading.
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
              "download_loaded_p99_ms REAL, download_loaded_loss_pct REAL, "
              "local_link_kind TEXT, local_link_mbps REAL, peer_link_kind TEXT, peer_link_mbps REAL, link_ceiling_mbps REAL, upload_retrans_pct REAL, download_retrans_pct REAL, local_link_mtu INTEGER, local_link_duplex TEXT, local_link_common_mbps REAL, local_link_supported_mbps REAL, local_link_crc_errors INTEGER, local_link_collisions INTEGER, local_link_carrier_changes INTEGER, local_wifi_freq_mhz INTEGER, local_wifi_width_mhz INTEGER, local_wifi_signal_dbm INTEGER, local_wifi_tx_mbps REAL, local_wifi_rx_mbps REAL, peer_link_mtu INTEGER, peer_link_duplex TEXT, peer_link_common_mbps REAL, peer_link_supported_mbps REAL, peer_link_crc_errors INTEGER, peer_link_collisions INTEGER, peer_link_carrier_changes INTEGER, peer_wifi_freq_mhz INTEGER, peer_wifi_width_mhz INTEGER, peer_wifi_signal_dbm INTEGER, peer_wifi_tx_mbps REAL, peer_wifi_rx_mbps REAL, upload_rtt_ms REAL, upload_min_rtt_ms REAL, upload_rwnd_limited_pct REAL, upload_sndbuf_limited_pct REAL, download_rtt_ms REAL, download_min_rtt_ms REAL, download_rwnd_limited_pct REAL, download_sndbuf_limited_pct REAL, both_upload_mbps REAL, both_download_mbps REAL, both_loaded_samples INTEGER, both_loaded_p50_ms REAL, both_loaded_p90_ms REAL, both_loaded_p99_ms REAL, both_loaded_loss_pct REAL, both_note TEXT, rpm_idle REAL, rpm_loaded REAL, upload_rpm REAL, download_rpm REAL, both_rpm REAL, rpm_method TEXT, realtime_profile TEXT, realtime_upload_loss_pct REAL, realtime_download_loss_pct REAL, realtime_upload_max_burst INTEGER, realtime_download_max_burst INTEGER, realtime_upload_jitter_ms REAL, realtime_download_jitter_ms REAL, realtime_upload_pdv_p95_ms REAL, realtime_download_pdv_p95_ms REAL, call_mos REAL, calls_verdict TEXT, games_verdict TEXT, realtime_idle_call_mos REAL, realtime_loaded_call_mos REAL, realtime_periods TEXT, peer_kind TEXT NOT NULL DEFAULT 'tavrolin', latency_source TEXT NOT NULL DEFAULT 'tavrolin', udp_rate_mbps REAL, udp_mbps REAL, udp_loss_pct REAL, udp_jitter_ms REAL, udp_out_of_order INTEGER)");
}

// SQLite's ADD COLUMN puts the new column at the end of the table, so the order of this list
// decides the layout of an upgraded file. Starting from the seven columns id to duration_secs, the
// 92 statements give 7 + 92 = 99 columns in the order of the create text. The first six bring such
// a table to 13 columns, the next eleven to 24 and the rest to 99; the storage tests start from
// tables of 7, 13 and 24 columns. A new column belongs at the end of both texts, or fresh and
// upgraded files would differ in layout.
TEST(ResultSql, UpgradeAddsTheLatencyColumnsThenTheStreamCountInThatOrder) {
    // SQLite refuses to add a NOT NULL column without a default other than NULL, because the rows
    // already stored need a value for it. Old rows therefore get 0 for the first five latency
    // figures, 1 for parallel_streams and 'tavrolin' for peer_kind and latency_source. The
    // nullable columns leave old rows at NULL, which reads back as absent. ADD COLUMN has no IF
    // NOT EXISTS form, so a statement fails on a table that already has its column. Type and
    // default must match the create text, or the same column would behave differently in fresh and
    // upgraded files.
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
                  "ALTER TABLE test_results ADD COLUMN local_link_kind TEXT",
                  "ALTER TABLE test_results ADD COLUMN local_link_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN peer_link_kind TEXT",
                  "ALTER TABLE test_results ADD COLUMN peer_link_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN link_ceiling_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_retrans_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN download_retrans_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN local_link_mtu INTEGER",
                  "ALTER TABLE test_results ADD COLUMN local_link_duplex TEXT",
                  "ALTER TABLE test_results ADD COLUMN local_link_common_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN local_link_supported_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN local_link_crc_errors INTEGER",
                  "ALTER TABLE test_results ADD COLUMN local_link_collisions INTEGER",
                  "ALTER TABLE test_results ADD COLUMN local_link_carrier_changes INTEGER",
                  "ALTER TABLE test_results ADD COLUMN local_wifi_freq_mhz INTEGER",
                  "ALTER TABLE test_results ADD COLUMN local_wifi_width_mhz INTEGER",
                  "ALTER TABLE test_results ADD COLUMN local_wifi_signal_dbm INTEGER",
                  "ALTER TABLE test_results ADD COLUMN local_wifi_tx_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN local_wifi_rx_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN peer_link_mtu INTEGER",
                  "ALTER TABLE test_results ADD COLUMN peer_link_duplex TEXT",
                  "ALTER TABLE test_results ADD COLUMN peer_link_common_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN peer_link_supported_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN peer_link_crc_errors INTEGER",
                  "ALTER TABLE test_results ADD COLUMN peer_link_collisions INTEGER",
                  "ALTER TABLE test_results ADD COLUMN peer_link_carrier_changes INTEGER",
                  "ALTER TABLE test_results ADD COLUMN peer_wifi_freq_mhz INTEGER",
                  "ALTER TABLE test_results ADD COLUMN peer_wifi_width_mhz INTEGER",
                  "ALTER TABLE test_results ADD COLUMN peer_wifi_signal_dbm INTEGER",
                  "ALTER TABLE test_results ADD COLUMN peer_wifi_tx_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN peer_wifi_rx_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_rtt_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_min_rtt_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_rwnd_limited_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_sndbuf_limited_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN download_rtt_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN download_min_rtt_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN download_rwnd_limited_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN download_sndbuf_limited_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN both_upload_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN both_download_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN both_loaded_samples INTEGER",
                  "ALTER TABLE test_results ADD COLUMN both_loaded_p50_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN both_loaded_p90_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN both_loaded_p99_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN both_loaded_loss_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN both_note TEXT",
                  "ALTER TABLE test_results ADD COLUMN rpm_idle REAL",
                  "ALTER TABLE test_results ADD COLUMN rpm_loaded REAL",
                  "ALTER TABLE test_results ADD COLUMN upload_rpm REAL",
                  "ALTER TABLE test_results ADD COLUMN download_rpm REAL",
                  "ALTER TABLE test_results ADD COLUMN both_rpm REAL",
                  "ALTER TABLE test_results ADD COLUMN rpm_method TEXT",
                  "ALTER TABLE test_results ADD COLUMN realtime_profile TEXT",
                  "ALTER TABLE test_results ADD COLUMN realtime_upload_loss_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN realtime_download_loss_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN realtime_upload_max_burst INTEGER",
                  "ALTER TABLE test_results ADD COLUMN realtime_download_max_burst INTEGER",
                  "ALTER TABLE test_results ADD COLUMN realtime_upload_jitter_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN realtime_download_jitter_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN realtime_upload_pdv_p95_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN realtime_download_pdv_p95_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN call_mos REAL",
                  "ALTER TABLE test_results ADD COLUMN calls_verdict TEXT",
                  "ALTER TABLE test_results ADD COLUMN games_verdict TEXT",
                  "ALTER TABLE test_results ADD COLUMN realtime_idle_call_mos REAL",
                  "ALTER TABLE test_results ADD COLUMN realtime_loaded_call_mos REAL",
                  "ALTER TABLE test_results ADD COLUMN realtime_periods TEXT",
                  "ALTER TABLE test_results ADD COLUMN peer_kind TEXT NOT NULL DEFAULT 'tavrolin'",
                  "ALTER TABLE test_results ADD COLUMN latency_source TEXT NOT NULL DEFAULT 'tavrolin'",
                  "ALTER TABLE test_results ADD COLUMN udp_rate_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN udp_mbps REAL",
                  "ALTER TABLE test_results ADD COLUMN udp_loss_pct REAL",
                  "ALTER TABLE test_results ADD COLUMN udp_jitter_ms REAL",
                  "ALTER TABLE test_results ADD COLUMN udp_out_of_order INTEGER",
              }));
}

// Writing and reading are tied together by position. The nth name in the insert list takes the
// value bound to ?n, and the select returns the same columns in the same order, counted from 0
// when a row is read. For example, parallel_streams is the 13th name, is bound to ?13 and is read
// as column 12, the number the storage tests expect in its error messages. Likewise upload_mbps is
// ?5 and column 4. If one list were reordered without the code that goes with it, neighbouring
// values of the same type could change places without an SQL error.
TEST(ResultSql, InsertAndSelectTextsAreUnchanged) {
    // The statement names its columns, so it does not depend on how the table in the file is laid
    // out. SQLite numbers parameters from 1, and ?1 to ?99 must match the number of names, or the
    // statement cannot be prepared. It is a plain INSERT and not INSERT OR REPLACE, so a second
    // row with an id already in the table is refused by the primary key and the first row stays.
    // Values are bound and not written into the text, so quotes or line breaks in a remote name
    // need no escaping.
    EXPECT_EQ(app::insert_result_sql(),
              "INSERT INTO test_results (id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, "
              "duration_secs, latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, "
              "latency_loss_pct, parallel_streams, latency_median_ms, upload_loaded_samples, upload_loaded_p50_ms, "
              "upload_loaded_p90_ms, upload_loaded_p99_ms, upload_loaded_loss_pct, download_loaded_samples, "
              "download_loaded_p50_ms, download_loaded_p90_ms, download_loaded_p99_ms, download_loaded_loss_pct, "
              "local_link_kind, local_link_mbps, peer_link_kind, peer_link_mbps, link_ceiling_mbps, upload_retrans_pct, download_retrans_pct, local_link_mtu, local_link_duplex, local_link_common_mbps, local_link_supported_mbps, local_link_crc_errors, local_link_collisions, local_link_carrier_changes, local_wifi_freq_mhz, local_wifi_width_mhz, local_wifi_signal_dbm, local_wifi_tx_mbps, local_wifi_rx_mbps, peer_link_mtu, peer_link_duplex, peer_link_common_mbps, peer_link_supported_mbps, peer_link_crc_errors, peer_link_collisions, peer_link_carrier_changes, peer_wifi_freq_mhz, peer_wifi_width_mhz, peer_wifi_signal_dbm, peer_wifi_tx_mbps, peer_wifi_rx_mbps, upload_rtt_ms, upload_min_rtt_ms, upload_rwnd_limited_pct, upload_sndbuf_limited_pct, download_rtt_ms, download_min_rtt_ms, download_rwnd_limited_pct, download_sndbuf_limited_pct, both_upload_mbps, both_download_mbps, both_loaded_samples, both_loaded_p50_ms, both_loaded_p90_ms, both_loaded_p99_ms, both_loaded_loss_pct, both_note, rpm_idle, rpm_loaded, upload_rpm, download_rpm, both_rpm, rpm_method, realtime_profile, realtime_upload_loss_pct, realtime_download_loss_pct, realtime_upload_max_burst, realtime_download_max_burst, realtime_upload_jitter_ms, realtime_download_jitter_ms, realtime_upload_pdv_p95_ms, realtime_download_pdv_p95_ms, call_mos, calls_verdict, games_verdict, realtime_idle_call_mos, realtime_loaded_call_mos, realtime_periods, peer_kind, latency_source, udp_rate_mbps, udp_mbps, udp_loss_pct, udp_jitter_ms, udp_out_of_order) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
              "?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43, ?44, ?45, ?46, ?47, ?48, ?49, ?50, ?51, ?52, ?53, ?54, ?55, ?56, ?57, ?58, ?59, ?60, ?61, ?62, ?63, ?64, ?65, ?66, ?67, ?68, ?69, ?70, ?71, ?72, ?73, ?74, ?75, ?76, ?77, ?78, ?79, ?80, ?81, ?82, ?83, ?84, ?85, ?86, ?87, ?88, ?89, ?90, ?91, ?92, ?93, ?94, ?95, ?96, ?97, ?98, ?99)");
    // The columns are spelled out because * would follow the layout of the table in the file.
    // There is no WHERE and no LIMIT, so the whole history comes back. ORDER BY timestamp DESC
    // compares the stored text, not a time; this agrees with real time as long as the timestamps
    // share one format and one offset. '2025-03-01T10:00:06+00:00' comes before
    // '2025-03-01T10:00:05.9+00:00' because 6 is greater than 5 at the first character that
    // differs. Rows with equal timestamps have no promised order among themselves.
    EXPECT_EQ(app::select_results_sql(),
              "SELECT id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, duration_secs, "
              "latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, latency_loss_pct, "
              "parallel_streams, latency_median_ms, upload_loaded_samples, upload_loaded_p50_ms, "
              "upload_loaded_p90_ms, upload_loaded_p99_ms, upload_loaded_loss_pct, download_loaded_samples, "
              "download_loaded_p50_ms, download_loaded_p90_ms, download_loaded_p99_ms, download_loaded_loss_pct, "
              "local_link_kind, local_link_mbps, peer_link_kind, peer_link_mbps, link_ceiling_mbps, upload_retrans_pct, download_retrans_pct, local_link_mtu, local_link_duplex, local_link_common_mbps, local_link_supported_mbps, local_link_crc_errors, local_link_collisions, local_link_carrier_changes, local_wifi_freq_mhz, local_wifi_width_mhz, local_wifi_signal_dbm, local_wifi_tx_mbps, local_wifi_rx_mbps, peer_link_mtu, peer_link_duplex, peer_link_common_mbps, peer_link_supported_mbps, peer_link_crc_errors, peer_link_collisions, peer_link_carrier_changes, peer_wifi_freq_mhz, peer_wifi_width_mhz, peer_wifi_signal_dbm, peer_wifi_tx_mbps, peer_wifi_rx_mbps, upload_rtt_ms, upload_min_rtt_ms, upload_rwnd_limited_pct, upload_sndbuf_limited_pct, download_rtt_ms, download_min_rtt_ms, download_rwnd_limited_pct, download_sndbuf_limited_pct, both_upload_mbps, both_download_mbps, both_loaded_samples, both_loaded_p50_ms, both_loaded_p90_ms, both_loaded_p99_ms, both_loaded_loss_pct, both_note, rpm_idle, rpm_loaded, upload_rpm, download_rpm, both_rpm, rpm_method, realtime_profile, realtime_upload_loss_pct, realtime_download_loss_pct, realtime_upload_max_burst, realtime_download_max_burst, realtime_upload_jitter_ms, realtime_download_jitter_ms, realtime_upload_pdv_p95_ms, realtime_download_pdv_p95_ms, call_mos, calls_verdict, games_verdict, realtime_idle_call_mos, realtime_loaded_call_mos, realtime_periods, peer_kind, latency_source, udp_rate_mbps, udp_mbps, udp_loss_pct, udp_jitter_ms, udp_out_of_order "
              "FROM test_results ORDER BY timestamp DESC");
}

}  // namespace
}  // namespace tavrolin::testing
