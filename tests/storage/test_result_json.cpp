// A result's JSON record: keys in the field order, whole unsigned values, and null for any figure
// that is not a finite number.

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "app/records/records.hpp"

namespace tavrolin::testing {
namespace {

TEST(ResultJson, KeysInFieldOrderWithTheirValues) {
    const app::TestResult result{"0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c", "2025-06-01T12:00:00.250+00:00",
                                 "Büro \"Nord\"", "192.168.1.20", 941.5, 936.125,
                                 std::numeric_limits<std::uint64_t>::max(), 0.1, 0.25, 2, 0.5, 0,
                                 std::numeric_limits<std::uint32_t>::max()};
    EXPECT_EQ(app::dump_compact(app::to_json(result)),
              R"({"id":"0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c","timestamp":"2025-06-01T12:00:00.250+00:00",)"
              R"("remote_name":"Büro \"Nord\"","remote_ip":"192.168.1.20","upload_mbps":941.5,)"
              R"("download_mbps":936.125,"duration_secs":18446744073709551615,"latency_min_ms":0.1,)"
              R"("latency_avg_ms":0.25,"latency_max_ms":2.0,"latency_jitter_ms":0.5,"latency_loss_pct":0.0,)"
              R"("parallel_streams":4294967295})");
}

TEST(ResultJson, EveryNonFiniteFigureIsNull) {
    app::TestResult result;
    result.upload_mbps = std::numeric_limits<double>::quiet_NaN();
    result.download_mbps = std::numeric_limits<double>::infinity();
    result.latency_min_ms = -std::numeric_limits<double>::infinity();
    result.latency_avg_ms = std::nan("1");
    result.latency_max_ms = std::numeric_limits<double>::infinity();
    result.latency_jitter_ms = std::numeric_limits<double>::quiet_NaN();
    result.latency_loss_pct = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(app::dump_compact(app::to_json(result)),
              R"({"id":"","timestamp":"","remote_name":"","remote_ip":"","upload_mbps":null,"download_mbps":null,)"
              R"("duration_secs":0,"latency_min_ms":null,"latency_avg_ms":null,"latency_max_ms":null,)"
              R"("latency_jitter_ms":null,"latency_loss_pct":null,"parallel_streams":0})");
}

}  // namespace
}  // namespace tavrolin::testing
