// The id and timestamp each result gets: the timestamp's form decides the history's order.

#include <chrono>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/records/timestamp.hpp"
#include "app/records/uuid.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono;

// The fraction is the shortest of the allowed lengths that loses nothing: 123'456'000 ns gives
// .123456, 100'000'000 ns gives .100 and not .1, and 1 ns needs all nine digits. A whole second
// has no fraction at all.
TEST(Timestamp, FractionHasTheFewestOfThreeSixOrNineDigits) {
    struct Case { app::UtcNanoseconds instant; const char* text; };
    const auto day = sys_days{year{2026} / December / 15};
    const auto at = day + 12h + 1min + 13s;
    const Case cases[] = {
        {at, "2026-12-15T12:01:13+00:00"},
        {at + 123'456'000ns, "2026-12-15T12:01:13.123456+00:00"},
        {at + 123'000'000ns, "2026-12-15T12:01:13.123+00:00"},
        {at + 100'000'000ns, "2026-12-15T12:01:13.100+00:00"},
        {at + 123'456'789ns, "2026-12-15T12:01:13.123456789+00:00"},
        {at + 1ns, "2026-12-15T12:01:13.000000001+00:00"},
        {at + 1'000ns, "2026-12-15T12:01:13.000001+00:00"},
        {app::UtcNanoseconds{}, "1970-01-01T00:00:00+00:00"},
        {sys_days{year{2024} / February / 29} + 23h + 59min + 59s + 999'999'999ns,
         "2024-02-29T23:59:59.999999999+00:00"},
        {sys_days{year{2000} / January / 1} + 5min, "2000-01-01T00:05:00+00:00"},
    };
    for (const auto& [instant, text] : cases) EXPECT_EQ(app::format_rfc3339_utc(instant), text);
}

TEST(Timestamp, CurrentTimeHasTheStoredForm) {
    // regex_match must cover the whole string, so a fraction of, say, four digits or a trailing Z
    // fails. Only the form is checked, since the instant is not known in advance.
    const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(app::current_utc_timestamp(), form)) << app::current_utc_timestamp();
}

TEST(Uuid, RandomVersionFourInLowerCaseAndNeverRepeated) {
    // The fixed 4 in the third group is the version. The fourth group starts with 8, 9, a or b
    // because the variant sets its top two bits to 10.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // A set drops duplicates, so 100 entries after 100 draws mean that none repeated.
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const auto id = app::new_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace tavrolin::testing
