// Responsiveness in round trips per minute over synthetic round trips: which ones the trimmed mean
// leaves out, and the bands.

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/client/latency.hpp"
#include "app/client/loaded_figures.hpp"
#include "app/records/rpm.hpp"

namespace tavrolin::testing {
namespace {

std::vector<double> repeated(double value, std::size_t count) { return std::vector<double>(count, value); }

std::vector<double> with(std::vector<double> values, std::initializer_list<double> more) {
    values.insert(values.end(), more);
    return values;
}

TEST(Rpm, TrimmedMeanLeavesOutTheSlowestFivePercent) {
    struct Case {
        const char* name;
        std::vector<double> round_trips_ms;
        std::optional<double> mean_ms;
    };
    const std::vector<Case> cases = {
        {"nothing measured", {}, std::nullopt},
        {"fewer than 20 keep every sample", with(repeated(10, 18), {100}), (18 * 10.0 + 100) / 19},
        {"20 idle pings drop the slowest one", with(repeated(10, 19), {1000}), 10.0},
        {"39 samples still drop only one", with(repeated(20, 37), {500, 900}), (37 * 20.0 + 500) / 38},
    };
    for (const auto& c : cases) {
        const auto mean = app::trimmed_mean_ms(c.round_trips_ms);
        ASSERT_EQ(mean.has_value(), c.mean_ms.has_value()) << c.name;
        if (mean) EXPECT_NEAR(*mean, *c.mean_ms, 1e-9) << c.name;
    }
    // The slowest five of a hundred, scattered among the others, are the ones left out.
    std::vector<double> hundred = repeated(8, 95);
    for (const double slow : {700.0, 650.0, 900.0, 800.0, 750.0}) hundred.insert(hundred.begin() + 17, slow);
    EXPECT_NEAR(*app::trimmed_mean_ms(hundred), 8.0, 1e-9);
}

TEST(Rpm, RoundTripsPerMinuteAndTheirBands) {
    EXPECT_NEAR(*app::rpm_of(repeated(20, 20)), 3000.0, 1e-9);
    EXPECT_NEAR(*app::rpm_of(with(repeated(250, 19), {5000})), 240.0, 1e-9) << "the outlier is trimmed";
    EXPECT_EQ(app::rpm_of({}), std::nullopt);
    EXPECT_EQ(app::rpm_of({0, 0}), std::nullopt) << "no finite figure from a zero round trip";

    const std::vector<std::pair<double, const char*>> bands = {
        {0, "Poor"},    {299.9, "Poor"}, {300, "Fair"},   {999.9, "Fair"},
        {1000, "Good"}, {6000, "Good"},  {6000.1, "Excellent"}, {60000, "Excellent"}};
    for (const auto& [rpm, band] : bands) EXPECT_EQ(app::rpm_band(rpm), band) << rpm;
}

TEST(Rpm, EveryPhaseCarriesItsOwnFigure) {
    // The idle pings: 20 answered, the slowest one of them left out.
    const auto idle = app::summarize_round_trips(with(repeated(2, 19), {40}), 20);
    ASSERT_TRUE(idle && idle->rpm);
    EXPECT_NEAR(*idle->rpm, 30000.0, 1e-6);
    // A loaded phase keeps its sorted round trips so that several phases can be taken together.
    const auto loaded = app::summarize_loaded({30, 10, 20}, 0);
    ASSERT_TRUE(loaded.rpm);
    EXPECT_NEAR(*loaded.rpm, 3000.0, 1e-9);
    EXPECT_EQ(loaded.round_trips_ms, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(app::summarize_loaded({}, 3).rpm, std::nullopt);
}

}  // namespace
}  // namespace tavrolin::testing
