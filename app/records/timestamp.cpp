/*
 * Writes an instant as UTC text by splitting it into day, second of day and leftover nanoseconds.
 */
#include "app/records/timestamp.hpp"

#include <fmt/format.h>

namespace tavrolin::app {

namespace {

// Expects 0 to 999,999,999. Zero padding keeps the place value: 5,000,000 gives .005 and 1,500
// gives .000001500.
std::string fraction_text(std::int64_t nanoseconds) {
    if (nanoseconds == 0) return {};
    if (nanoseconds % 1'000'000 == 0) return fmt::format(".{:03}", nanoseconds / 1'000'000);
    if (nanoseconds % 1'000 == 0) return fmt::format(".{:06}", nanoseconds / 1'000);
    return fmt::format(".{:09}", nanoseconds);
}

}  // namespace

std::string format_rfc3339_utc(UtcNanoseconds instant) {
    using namespace std::chrono;
    // Flooring, unlike truncation, keeps the time of day and the fraction non-negative before
    // 1970: -1 ns becomes 23:59:59.999999999 on the previous day.
    const auto day = floor<days>(instant);
    const auto second = floor<seconds>(instant);
    const year_month_day date{day};
    const hh_mm_ss time_of_day{second - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time_of_day.hours().count(), time_of_day.minutes().count(),
                       time_of_day.seconds().count(), fraction_text((instant - second).count()));
}

std::string current_utc_timestamp() {
    return format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now()));
}

}  // namespace tavrolin::app
