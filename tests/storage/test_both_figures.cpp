// The figures of both directions at once, read against each direction alone, and the collapse
// finding of a link that carries one direction at a time.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/both_figures.hpp"
#include "app/records/load_grade.hpp"

namespace tavrolin::testing {
namespace {

// Fills a TestResult with the rates of each direction alone and during the shared phase, then
// checks the sum, the shares and the collapse list derived from them. A second test does the same
// for the grade of that phase, which comes from its own loaded latency and must not leak into the
// overall grade.
TEST(BothFigures, SharesSumAndCollapse) {
    struct Case {
        const char* name;
        double upload_alone, download_alone;
        std::optional<double> upload_during, download_during;
        std::optional<double> sum, upload_share, download_share;
        std::vector<std::string> collapsed;
    };
    const std::vector<Case> cases = {
        {"phase not run", 94, 94, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"full duplex keeps both", 94, 95, 93, 95, 188, 93.0 / 94 * 100, 100, {}},
        {"a shared medium halves both", 96, 96, 47, 46, 93, 47.0 / 96 * 100, 46.0 / 96 * 100, {"upload", "download"}},
        {"exactly half is no collapse", 100, 100, 50, 50, 100, 50, 50, {}},
        {"upload starved while downloading", 880, 900, 122, 760, 882, 122.0 / 880 * 100, 760.0 / 900 * 100, {"upload"}},
        {"no solo rate, no share", 0, 90, 0, 80, 80, std::nullopt, 80.0 / 90 * 100, {}},
    };
    for (const auto& c : cases) {
        app::TestResult result;
        result.upload_mbps = c.upload_alone;
        result.download_mbps = c.download_alone;
        result.both_upload_mbps = c.upload_during;
        result.both_download_mbps = c.download_during;
        const auto near = [&](std::optional<double> got, std::optional<double> want, const char* what) {
            // ASSERT leaves only this lambda, so the other figures of the row are still checked.
            // Presence is compared first because a missing share is a result of its own, not a
            // zero.
            ASSERT_EQ(got.has_value(), want.has_value()) << c.name << ": " << what;
            if (got) EXPECT_NEAR(*got, *want, 1e-9) << c.name << ": " << what;
        };
        near(app::both_sum_mbps(result), c.sum, "sum");
        near(app::both_upload_share_pct(result), c.upload_share, "upload share");
        near(app::both_download_share_pct(result), c.download_share, "download share");
        // A direction collapses when it keeps strictly less than half of its solo rate: 50 of 100
        // does not, 47 of 96 (about 49 %) does. With a solo rate of 0 there is no share and no
        // collapse.
        EXPECT_EQ(app::collapsed_directions(result), c.collapsed) << c.name;
    }
}

TEST(BothFigures, GradeOfThePhaseFollowsItsOwnLoadedMedian) {
    app::TestResult result;
    EXPECT_EQ(app::both_grade(result), std::nullopt) << "the phase did not run";
    result.latency_median_ms = 1;
    result.upload_loaded_p50_ms = 3;      // A+
    result.download_loaded_p50_ms = 20;   // A
    result.both_loaded_p50_ms = 121;      // 120 ms added: C
    EXPECT_EQ(app::both_grade(result), "C");
    // Upload adds 2 ms (A+) and download 19 ms (A), and the worse of the two is A. As text "A+"
    // sorts after "A", so grades cannot be ranked by comparing their letters.
    EXPECT_EQ(app::load_grade(result), "A") << "the test's grade stays that of the one-way phases";
}

}  // namespace
}  // namespace tavrolin::testing
