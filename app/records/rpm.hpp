#pragma once
// Responsiveness in round trips per minute: 60 000 divided by the mean round trip in ms, the
// slowest 5 % of the round trips left out so that a few stragglers do not decide the figure.
// Figures from other tools differ in how they sample and trim, so the method travels with it.

#include <optional>
#include <string_view>
#include <vector>

namespace tavrolin::app {

// The share of the slowest round trips left out, and the method as stored beside every figure.
inline constexpr double RPM_TRIMMED_SHARE = 0.05;
inline constexpr std::string_view RPM_METHOD =
    "60000 / trimmed mean RTT in ms, slowest 5% dropped (floor of 5% of the samples); idle: the 20 pings; "
    "loaded: pings every 100 ms beside each loaded phase, its first second left out";

// The mean of the round trips once the slowest floor(5 %) of them are left out; nothing without any.
std::optional<double> trimmed_mean_ms(std::vector<double> round_trips_ms);

// 60 000 / trimmed mean; nothing without round trips or when the mean is not above 0.
std::optional<double> rpm_of(const std::vector<double>& round_trips_ms);

// "Poor" below 300, "Fair" from 300, "Good" from 1000 up to 6000, "Excellent" above 6000.
std::string_view rpm_band(double rpm);

}  // namespace tavrolin::app
