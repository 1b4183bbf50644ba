#pragma once
// Result timestamps: RFC 3339 in UTC with the offset written "+00:00" and a fraction of 0, 3, 6
// or 9 digits. Stored results are ordered by this text, so its form must stay the same.

#include <chrono>
#include <string>

namespace tavrolin::app {

using UtcNanoseconds = std::chrono::sys_time<std::chrono::nanoseconds>;

// The fewest of 3, 6 or 9 fraction digits that show every non-zero sub-second digit; no point
// and no digits when the sub-second part is zero.
std::string format_rfc3339_utc(UtcNanoseconds instant);

std::string current_utc_timestamp();

}  // namespace tavrolin::app
