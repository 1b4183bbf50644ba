// A result's JSON record: keys in the field order, whole unsigned values, and null for any figure
// that is not a finite number.

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/load_grade.hpp"
#include "app/records/records.hpp"

namespace tavrolin::testing {
namespace {

// Builds results in memory and compares their JSON as exact text, so a changed key order, number
// format or default shows up as a failure. Unset optional figures appear as null and are not left
// out, which gives each record the same keys. Grades are not set by the tests: they are worked out
// from the idle and loaded medians when the record is written. The last test checks those grade
// bands directly, without JSON. A new field has to be added to each of the expected records.
TEST(ResultJson, KeysInFieldOrderWithTheirValues) {
    app::TestResult result;
    result.id = "0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c";
    result.timestamp = "2025-06-01T12:00:00.250+00:00";
    result.remote_name = "Büro \"Nord\"";
    result.remote_ip = "192.168.1.20";
    result.upload_mbps = 941.5;
    result.download_mbps = 936.125;
    // The largest 64-bit value, 18446744073709551615, lies far above 2^53, so a detour through a
    // double would change its digits. It must be written as a whole number.
    result.duration_secs = std::numeric_limits<std::uint64_t>::max();
    result.latency_min_ms = 0.1;
    result.latency_avg_ms = 0.25;
    // A whole value in a floating-point field keeps its fraction and is written as 2.0, so a
    // figure does not change its look when it happens to be round.
    result.latency_max_ms = 2;
    result.latency_jitter_ms = 0.5;
    result.latency_loss_pct = 0;
    // 4294967295 does not fit a signed 32-bit integer and would turn negative if it were narrowed
    // to one on the way.
    result.parallel_streams = std::numeric_limits<std::uint32_t>::max();
    // The quotes in the name are escaped, while "ü" stays as plain UTF-8. 0.1 is written in its
    // short form although no double holds it exactly. The two "tavrolin" values near the end are
    // defaults, since nothing here sets those fields.
    EXPECT_EQ(app::dump_compact(app::to_json(result)),
              R"({"id":"0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c","timestamp":"2025-06-01T12:00:00.250+00:00",)"
              R"("remote_name":"Büro \"Nord\"","remote_ip":"192.168.1.20","upload_mbps":941.5,)"
              R"("download_mbps":936.125,"duration_secs":18446744073709551615,"latency_min_ms":0.1,)"
              R"("latency_avg_ms":0.25,"latency_max_ms":2.0,"latency_jitter_ms":0.5,"latency_loss_pct":0.0,)"
              R"("parallel_streams":4294967295)"
              R"(,"latency_median_ms":null,"upload_loaded_samples":null,"upload_loaded_p50_ms":null,"upload_loaded_p90_ms":null,"upload_loaded_p99_ms":null,"upload_loaded_loss_pct":null,"upload_grade":null,"download_loaded_samples":null,"download_loaded_p50_ms":null,"download_loaded_p90_ms":null,"download_loaded_p99_ms":null,"download_loaded_loss_pct":null,"download_grade":null,"load_grade":null)"
              R"(,"local_link_kind":null,"local_link_mbps":null,"peer_link_kind":null,"peer_link_mbps":null,"link_ceiling_mbps":null,"upload_retrans_pct":null,"download_retrans_pct":null,"local_link_mtu":null,"local_link_duplex":null,"local_link_common_mbps":null,"local_link_supported_mbps":null,"local_link_crc_errors":null,"local_link_collisions":null,"local_link_carrier_changes":null,"local_wifi_freq_mhz":null,"local_wifi_width_mhz":null,"local_wifi_signal_dbm":null,"local_wifi_tx_mbps":null,"local_wifi_rx_mbps":null,"peer_link_mtu":null,"peer_link_duplex":null,"peer_link_common_mbps":null,"peer_link_supported_mbps":null,"peer_link_crc_errors":null,"peer_link_collisions":null,"peer_link_carrier_changes":null,"peer_wifi_freq_mhz":null,"peer_wifi_width_mhz":null,"peer_wifi_signal_dbm":null,"peer_wifi_tx_mbps":null,"peer_wifi_rx_mbps":null,"upload_rtt_ms":null,"upload_min_rtt_ms":null,"upload_rwnd_limited_pct":null,"upload_sndbuf_limited_pct":null,"download_rtt_ms":null,"download_min_rtt_ms":null,"download_rwnd_limited_pct":null,"download_sndbuf_limited_pct":null,"upload_ceiling_pct":null,"download_ceiling_pct":null,"both_upload_mbps":null,"both_download_mbps":null,"both_sum_mbps":null,"both_upload_share_pct":null,"both_download_share_pct":null,"both_loaded_samples":null,"both_loaded_p50_ms":null,"both_loaded_p90_ms":null,"both_loaded_p99_ms":null,"both_loaded_loss_pct":null,"both_grade":null,"both_note":null,"rpm_idle":null,"rpm_loaded":null,"upload_rpm":null,"download_rpm":null,"both_rpm":null,"rpm_method":null,"realtime_profile":null,"realtime_upload_loss_pct":null,"realtime_download_loss_pct":null,"realtime_upload_max_burst":null,"realtime_download_max_burst":null,"realtime_upload_jitter_ms":null,"realtime_download_jitter_ms":null,"realtime_upload_pdv_p95_ms":null,"realtime_download_pdv_p95_ms":null,"call_mos":null,"calls_verdict":null,"games_verdict":null,"realtime_idle_call_mos":null,"realtime_loaded_call_mos":null,"realtime_periods":null,"peer_kind":"tavrolin","latency_source":"tavrolin","udp_rate_mbps":null,"udp_mbps":null,"udp_loss_pct":null,"udp_jitter_ms":null,"udp_out_of_order":null})");
}

TEST(ResultJson, EveryNonFiniteFigureIsNull) {
    app::TestResult result;
    // JSON has no way to write NaN or infinity, so a figure that is not finite has to become null
    // for the record to stay readable.
    result.upload_mbps = std::numeric_limits<double>::quiet_NaN();
    result.download_mbps = std::numeric_limits<double>::infinity();
    // Negative infinity is tried as well, since a check against positive infinity alone would let
    // it through.
    result.latency_min_ms = -std::numeric_limits<double>::infinity();
    // A NaN that may carry other payload bits than quiet_NaN(). Any NaN has to become null, so the
    // check must not rest on one bit pattern.
    result.latency_avg_ms = std::nan("1");
    result.latency_max_ms = std::numeric_limits<double>::infinity();
    result.latency_jitter_ms = std::numeric_limits<double>::quiet_NaN();
    result.latency_loss_pct = std::numeric_limits<double>::quiet_NaN();
    // Fields left at their defaults show the difference: text is empty and counts are 0, and
    // neither turns into null. The non-finite figures lose their value but keep their key and
    // place.
    EXPECT_EQ(app::dump_compact(app::to_json(result)),
              R"({"id":"","timestamp":"","remote_name":"","remote_ip":"","upload_mbps":null,"download_mbps":null,)"
              R"("duration_secs":0,"latency_min_ms":null,"latency_avg_ms":null,"latency_max_ms":null,)"
              R"("latency_jitter_ms":null,"latency_loss_pct":null,"parallel_streams":0)"
              R"(,"latency_median_ms":null,"upload_loaded_samples":null,"upload_loaded_p50_ms":null,"upload_loaded_p90_ms":null,"upload_loaded_p99_ms":null,"upload_loaded_loss_pct":null,"upload_grade":null,"download_loaded_samples":null,"download_loaded_p50_ms":null,"download_loaded_p90_ms":null,"download_loaded_p99_ms":null,"download_loaded_loss_pct":null,"download_grade":null,"load_grade":null)"
              R"(,"local_link_kind":null,"local_link_mbps":null,"peer_link_kind":null,"peer_link_mbps":null,"link_ceiling_mbps":null,"upload_retrans_pct":null,"download_retrans_pct":null,"local_link_mtu":null,"local_link_duplex":null,"local_link_common_mbps":null,"local_link_supported_mbps":null,"local_link_crc_errors":null,"local_link_collisions":null,"local_link_carrier_changes":null,"local_wifi_freq_mhz":null,"local_wifi_width_mhz":null,"local_wifi_signal_dbm":null,"local_wifi_tx_mbps":null,"local_wifi_rx_mbps":null,"peer_link_mtu":null,"peer_link_duplex":null,"peer_link_common_mbps":null,"peer_link_supported_mbps":null,"peer_link_crc_errors":null,"peer_link_collisions":null,"peer_link_carrier_changes":null,"peer_wifi_freq_mhz":null,"peer_wifi_width_mhz":null,"peer_wifi_signal_dbm":null,"peer_wifi_tx_mbps":null,"peer_wifi_rx_mbps":null,"upload_rtt_ms":null,"upload_min_rtt_ms":null,"upload_rwnd_limited_pct":null,"upload_sndbuf_limited_pct":null,"download_rtt_ms":null,"download_min_rtt_ms":null,"download_rwnd_limited_pct":null,"download_sndbuf_limited_pct":null,"upload_ceiling_pct":null,"download_ceiling_pct":null,"both_upload_mbps":null,"both_download_mbps":null,"both_sum_mbps":null,"both_upload_share_pct":null,"both_download_share_pct":null,"both_loaded_samples":null,"both_loaded_p50_ms":null,"both_loaded_p90_ms":null,"both_loaded_p99_ms":null,"both_loaded_loss_pct":null,"both_grade":null,"both_note":null,"rpm_idle":null,"rpm_loaded":null,"upload_rpm":null,"download_rpm":null,"both_rpm":null,"rpm_method":null,"realtime_profile":null,"realtime_upload_loss_pct":null,"realtime_download_loss_pct":null,"realtime_upload_max_burst":null,"realtime_download_max_burst":null,"realtime_upload_jitter_ms":null,"realtime_download_jitter_ms":null,"realtime_upload_pdv_p95_ms":null,"realtime_download_pdv_p95_ms":null,"call_mos":null,"calls_verdict":null,"games_verdict":null,"realtime_idle_call_mos":null,"realtime_loaded_call_mos":null,"realtime_periods":null,"peer_kind":"tavrolin","latency_source":"tavrolin","udp_rate_mbps":null,"udp_mbps":null,"udp_loss_pct":null,"udp_jitter_ms":null,"udp_out_of_order":null})");
}

TEST(ResultJson, FiguresUnderLoadAndTheGradesDerivedFromThem) {
    app::TestResult result;
    // The idle median is the base that loaded medians are measured against, so the grades below
    // depend on it.
    result.latency_median_ms = 1.5;
    result.upload_loaded_samples = 140;
    // 61.5 less the idle 1.5 is exactly 60, the lowest value that counts as C; slightly less would
    // be B.
    result.upload_loaded_p50_ms = 61.5;  // 60 ms added: C
    result.upload_loaded_p90_ms = 80;
    result.upload_loaded_p99_ms = 99;
    result.upload_loaded_loss_pct = 0;
    // A count of 0 is written as 0, in contrast to null for a direction that was not measured.
    // With no replies there is no median, so the three percentiles and the grade stay null.
    result.download_loaded_samples = 0;  // measured, nothing answered: no grade of its own
    // Total loss does not turn into a bad grade by itself. The overall grade then rests on the
    // upload alone and stays C.
    result.download_loaded_loss_pct = 100;
    const auto json = app::to_json(result);
    // Cuts off the fields before the median, which the first test already covers, and compares the
    // rest up to the closing brace. If the key were absent, find would give npos and substr would
    // throw, so the test would still fail.
    EXPECT_EQ(app::dump_compact(json).substr(app::dump_compact(json).find("\"latency_median_ms\"")),
              R"("latency_median_ms":1.5,"upload_loaded_samples":140,"upload_loaded_p50_ms":61.5,)"
              R"("upload_loaded_p90_ms":80.0,"upload_loaded_p99_ms":99.0,"upload_loaded_loss_pct":0.0,)"
              R"("upload_grade":"C","download_loaded_samples":0,"download_loaded_p50_ms":null,)"
              R"("download_loaded_p90_ms":null,"download_loaded_p99_ms":null,"download_loaded_loss_pct":100.0,)"
              R"("download_grade":null,"load_grade":"C",)"
              R"("local_link_kind":null,"local_link_mbps":null,"peer_link_kind":null,"peer_link_mbps":null,"link_ceiling_mbps":null,"upload_retrans_pct":null,"download_retrans_pct":null,"local_link_mtu":null,"local_link_duplex":null,"local_link_common_mbps":null,"local_link_supported_mbps":null,"local_link_crc_errors":null,"local_link_collisions":null,"local_link_carrier_changes":null,"local_wifi_freq_mhz":null,"local_wifi_width_mhz":null,"local_wifi_signal_dbm":null,"local_wifi_tx_mbps":null,"local_wifi_rx_mbps":null,"peer_link_mtu":null,"peer_link_duplex":null,"peer_link_common_mbps":null,"peer_link_supported_mbps":null,"peer_link_crc_errors":null,"peer_link_collisions":null,"peer_link_carrier_changes":null,"peer_wifi_freq_mhz":null,"peer_wifi_width_mhz":null,"peer_wifi_signal_dbm":null,"peer_wifi_tx_mbps":null,"peer_wifi_rx_mbps":null,"upload_rtt_ms":null,"upload_min_rtt_ms":null,"upload_rwnd_limited_pct":null,"upload_sndbuf_limited_pct":null,"download_rtt_ms":null,"download_min_rtt_ms":null,"download_rwnd_limited_pct":null,"download_sndbuf_limited_pct":null,"upload_ceiling_pct":null,"download_ceiling_pct":null,"both_upload_mbps":null,"both_download_mbps":null,"both_sum_mbps":null,"both_upload_share_pct":null,"both_download_share_pct":null,"both_loaded_samples":null,"both_loaded_p50_ms":null,"both_loaded_p90_ms":null,"both_loaded_p99_ms":null,"both_loaded_loss_pct":null,"both_grade":null,"both_note":null,"rpm_idle":null,"rpm_loaded":null,"upload_rpm":null,"download_rpm":null,"both_rpm":null,"rpm_method":null,"realtime_profile":null,"realtime_upload_loss_pct":null,"realtime_download_loss_pct":null,"realtime_upload_max_burst":null,"realtime_download_max_burst":null,"realtime_upload_jitter_ms":null,"realtime_download_jitter_ms":null,"realtime_upload_pdv_p95_ms":null,"realtime_download_pdv_p95_ms":null,"call_mos":null,"calls_verdict":null,"games_verdict":null,"realtime_idle_call_mos":null,"realtime_loaded_call_mos":null,"realtime_periods":null,"peer_kind":"tavrolin","latency_source":"tavrolin","udp_rate_mbps":null,"udp_mbps":null,"udp_loss_pct":null,"udp_jitter_ms":null,"udp_out_of_order":null})");
}

TEST(LoadGrade, BandsOfAddedLatencyAndTheWorseDirection) {
    // The values sit on both sides of each limit: 5, 30, 60, 200 and 400 ms. A limit belongs to
    // the worse band, so 4.99 is A+ and 5 is A. F has no upper end. When a limit moves, the pair
    // around it has to move too.
    const std::vector<std::pair<double, const char*>> bands = {
        {0, "A+"}, {4.99, "A+"}, {5, "A"}, {29.9, "A"}, {30, "B"}, {59.9, "B"}, {60, "C"},
        {199.9, "C"}, {200, "D"}, {399.9, "D"}, {400, "F"}, {5000, "F"}};
    for (const auto& [added, grade] : bands) EXPECT_EQ(app::grade_for_added_latency(added), grade) << added;

    // One result is filled in step by step from here on, so each check relies on the fields set
    // before it and the order of these lines matters.
    app::TestResult result;
    // Without any medians the answer is no grade at all, which a caller can tell from a bad one.
    EXPECT_EQ(app::load_grade(result), std::nullopt) << "nothing measured";
    result.latency_median_ms = 10;
    // 4 less 10 is -6 ms. A negative difference counts as the best band and not as an error, since
    // idle and loaded medians can cross on a quiet link.
    result.upload_loaded_p50_ms = 4;  // faster than idle: nothing added
    EXPECT_EQ(app::upload_grade(result), "A+");
    // A direction that was not measured is left out of the comparison and does not pull the grade
    // down.
    EXPECT_EQ(app::load_grade(result), "A+") << "the only direction measured";
    // 260 less 10 adds 250 ms, which lies in the D band from 200 up to 400.
    result.download_loaded_p50_ms = 260;
    EXPECT_EQ(app::download_grade(result), "D");
    // The grade is neither an average nor the first direction found: A+ on the upload cannot make
    // up for D on the download.
    EXPECT_EQ(app::load_grade(result), "D") << "the worse direction";
    // The added latency comes from the same worse direction as the grade: 250 ms, not a sum or a
    // mean with the upload. The numbers are exact in binary, so plain equality is enough here.
    EXPECT_EQ(app::load_added_latency_ms(result), 250.0);
}

}  // namespace
}  // namespace tavrolin::testing
