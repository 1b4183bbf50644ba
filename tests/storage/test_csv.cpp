// CSV text of the history: the fixed header, two-decimal figures, and rows that a comma, quote or
// line break in a peer's name cannot break apart.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/history/csv.hpp"
#include "app/history/storage.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using app::TestResult;

// Compares the complete CSV output, header included, with literal text. Each row starts from one
// sample result whose optional figures are unset, and a test changes only the fields it is about.
// The first tests format results held in memory; the last two go through the database and check
// that the export equals the same formatting or hands back the error. A new column therefore has
// to be added here and to the runs of commas in the expected rows.
const std::string HEADER =
    "id,timestamp,remote_name,remote_ip,upload_mbps,download_mbps,duration_secs,latency_min_ms,"
    "latency_avg_ms,latency_max_ms,latency_jitter_ms,latency_loss_pct,parallel_streams"
    // Responsiveness under load, after the columns above, whose order never changes.
    ",latency_median_ms,upload_loaded_samples,upload_loaded_p50_ms,upload_loaded_p90_ms,upload_loaded_p99_ms,upload_loaded_loss_pct,upload_grade,download_loaded_samples,download_loaded_p50_ms,download_loaded_p90_ms,download_loaded_p99_ms,download_loaded_loss_pct,download_grade,load_grade"
    // The links under both ends and TCP's view at each sender, after those.
    ",local_link_kind,local_link_mbps,peer_link_kind,peer_link_mbps,link_ceiling_mbps,upload_retrans_pct,download_retrans_pct,local_link_mtu,local_link_duplex,local_link_common_mbps,local_link_supported_mbps,local_link_crc_errors,local_link_collisions,local_link_carrier_changes,local_wifi_freq_mhz,local_wifi_width_mhz,local_wifi_signal_dbm,local_wifi_tx_mbps,local_wifi_rx_mbps,peer_link_mtu,peer_link_duplex,peer_link_common_mbps,peer_link_supported_mbps,peer_link_crc_errors,peer_link_collisions,peer_link_carrier_changes,peer_wifi_freq_mhz,peer_wifi_width_mhz,peer_wifi_signal_dbm,peer_wifi_tx_mbps,peer_wifi_rx_mbps,upload_rtt_ms,upload_min_rtt_ms,upload_rwnd_limited_pct,upload_sndbuf_limited_pct,download_rtt_ms,download_min_rtt_ms,download_rwnd_limited_pct,download_sndbuf_limited_pct,upload_ceiling_pct,download_ceiling_pct,both_upload_mbps,both_download_mbps,both_sum_mbps,both_upload_share_pct,both_download_share_pct,both_loaded_samples,both_loaded_p50_ms,both_loaded_p90_ms,both_loaded_p99_ms,both_loaded_loss_pct,both_grade,both_note,rpm_idle,rpm_loaded,upload_rpm,download_rpm,both_rpm,rpm_method,realtime_profile,realtime_upload_loss_pct,realtime_download_loss_pct,realtime_upload_max_burst,realtime_download_max_burst,realtime_upload_jitter_ms,realtime_download_jitter_ms,realtime_upload_pdv_p95_ms,realtime_download_pdv_p95_ms,call_mos,calls_verdict,games_verdict,realtime_idle_call_mos,realtime_loaded_call_mos,realtime_periods,peer_kind,latency_source,udp_rate_mbps,udp_mbps,udp_loss_pct,udp_jitter_ms,udp_out_of_order\n";

// Sets the columns up to parallel_streams and leaves the rest at their defaults, so the later
// cells come out empty except the peer kind and latency source.
TestResult plain_result() {
    TestResult result;
    result.id = "0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c";
    result.timestamp = "2025-06-01T12:00:00.250+00:00";
    result.remote_name = "Lab PC";
    result.remote_ip = "192.168.1.20";
    result.upload_mbps = 941.5;
    result.download_mbps = 936.123;
    result.duration_secs = 10;
    result.latency_min_ms = 0.125;  // an exact binary tie: goes to the even digit
    // Also an exact tie, but here the even digit lies above: 0.375 becomes 0.38, while 0.125
    // becomes 0.12.
    result.latency_avg_ms = 0.375;
    result.latency_max_ms = 2.675;  // just below the tie in binary
    // The nearest double lies just under the half, so this is written as 1234567.00. It also shows
    // that large figures get neither an exponent nor a thousands separator.
    result.latency_jitter_ms = 1234567.005;
    result.latency_loss_pct = 0;
    result.parallel_streams = 4;
    return result;
}

// The header's line break is part of HEADER, so no blank line may follow it when there are no
// rows.
TEST(Csv, EmptyHistoryIsTheHeaderLineAlone) { EXPECT_EQ(app::to_csv({}), HEADER); }

TEST(Csv, RowsFollowTheHeaderInTheGivenOrder) {
    auto first = plain_result();
    auto second = plain_result();
    second.id = "second";
    // A zero is a value and must be written, as "0" for whole numbers and "0.00" for rates. Only
    // unset figures leave an empty cell.
    second.duration_secs = 0;
    second.parallel_streams = 16;
    second.upload_mbps = 0;
    // The rows come out in the order passed in; to_csv does not sort. The two "tavrolin" cells are
    // the defaults of peer_kind and latency_source, and the five empty cells after them are the
    // UDP figures.
    EXPECT_EQ(app::to_csv({first, second}),
              HEADER +
                  "0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c,2025-06-01T12:00:00.250+00:00,Lab PC,192.168.1.20,"
                  "941.50,936.12,10,0.12,0.38,2.67,1234567.00,0.00,4,,,,,,,,,,,,,,"
                  ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,tavrolin,tavrolin,,,,,\n"
                  "second,2025-06-01T12:00:00.250+00:00,Lab PC,192.168.1.20,"
                  "0.00,936.12,0,0.12,0.38,2.67,1234567.00,0.00,16,,,,,,,,,,,,,,"
                  ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,tavrolin,tavrolin,,,,,\n");
}

// A comma, a quote, a line feed or a carriage return each puts the field in quotes, and quotes
// inside are doubled. A name of one quote thus becomes four: the opening one, the doubled one and
// the closing one. Semicolons, apostrophes and an empty name need no quoting.
TEST(Csv, TextFieldsWithSeparatorsAreQuotedAndOthersStayBare) {
    struct Case { std::string name; std::string written; };
    const Case cases[] = {
        {"Büro \"Nord\", 2. OG", "\"Büro \"\"Nord\"\", 2. OG\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"\"", "\"\"\"\""},
        {"semi;colon 'single'", "semi;colon 'single'"},
        {"", ""},
    };
    for (const auto& [name, written] : cases) {
        // Adds the name to any failure message, since the long expected rows are otherwise hard to
        // tell apart.
        SCOPED_TRACE(name);
        auto result = plain_result();
        result.remote_name = name;
        EXPECT_EQ(app::to_csv({result}),
                  HEADER + "0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c,2025-06-01T12:00:00.250+00:00," + written +
                      ",192.168.1.20,941.50,936.12,10,0.12,0.38,2.67,1234567.00,0.00,4,,,,,,,,,,,,,,"
                  ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,tavrolin,tavrolin,,,,,\n");
    }
}

TEST(Csv, ExportReadsTheStoredHistoryNewestFirst) {
    TempDir dir;
    const std::string path = (dir.path() / "tavrolin.db").string();
    ASSERT_TRUE(app::init_db(path));
    auto older = plain_result();
    older.id = "older";
    older.timestamp = "2025-06-01T12:00:00+00:00";
    // Keeps the sample's timestamp, 250 ms after the older one. The order also holds when the
    // stamps are compared as text, because "+" sorts before ".".
    auto newer = plain_result();
    newer.id = "newer";
    // The older result is stored first, so an export in plain order of insertion would fail the
    // comparison below.
    for (const auto& result : {older, newer}) ASSERT_TRUE(app::save_result(path, result));

    auto text = app::export_csv(path);
    // Stops the test before the value is dereferenced, and prints the database's message on
    // failure.
    ASSERT_TRUE(text) << text.error();
    // Formatting the results in memory gives the expected text, so this also checks that storing
    // and loading keep the written figures and leave unset ones unset.
    EXPECT_EQ(*text, app::to_csv({newer, older}));
}

TEST(Csv, ExportPassesTheDatabaseErrorOn) {
    TempDir dir;
    // SQLite can create a database file but not the directory it lies in, so the missing folder
    // makes the opening fail.
    auto text = app::export_csv((dir.path() / "missing" / "tavrolin.db").string());
    ASSERT_FALSE(text);
    // This is SQLite's own wording, passed on without a prefix or a rewrite.
    EXPECT_EQ(text.error(), "unable to open database file");
}

}  // namespace
}  // namespace tavrolin::testing
