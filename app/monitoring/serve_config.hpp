#pragma once
// The settings of `serve` beyond the test server itself: a schedule of tests and the metrics
// endpoint. They come from a JSON config file, from the command line, or both, the command line
// winning key by key. JSON because its parser is already in the program: a monitoring host gets
// no new library for five keys. Comments are accepted so an example file can explain itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "app/iperf3/wire.hpp"
#include "app/monitoring/schedule.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr std::string_view DEFAULT_SCHEDULE_INTERVAL = "30m";
inline constexpr std::uint64_t DEFAULT_SCHEDULE_DURATION_SECS = 10;
inline constexpr std::uint32_t DEFAULT_SCHEDULE_STREAMS = 1;

// As written: each field unset when not given.
struct ServeConfig {
    std::optional<std::vector<std::string>> peers;
    std::optional<std::string> interval;
    std::optional<std::uint64_t> duration_secs;
    std::optional<std::uint32_t> streams;
    std::optional<std::string> metrics;
    std::optional<bool> browser_test;
    std::optional<std::string> mesh;
    std::optional<bool> both;  // each scheduled test also runs both directions at once
    std::optional<bool> iperf3;
    std::optional<std::uint16_t> iperf3_port;
};

// Checked and ready to run: a schedule only when peers were given, metrics only when asked for.
struct ServeSettings {
    std::optional<Schedule> schedule;
    std::optional<boost::asio::ip::tcp::endpoint> metrics;
    bool browser_test = true;   // other devices may test this computer from a browser
    std::optional<std::string> mesh;  // a fleet's plan to follow: a file or an http(s) URL
    bool iperf3 = true;         // iperf3 clients may test this computer
    std::uint16_t iperf3_port = iperf3::DEFAULT_PORT;
};

// The keys "peers", "interval" (seconds, or a text like "30m"), "duration_secs", "streams",
// "metrics", "browser_test", "both" (true or false), "mesh" (a plan's file or URL), "iperf3" (true
// or false) and "iperf3_port"; any other key is refused so a misspelt one cannot silently do nothing. `origin` names
// the file in the messages.
Result<ServeConfig> parse_serve_config(std::string_view text, std::string_view origin);

// The same, read from `path`; a file that cannot be read is an error naming it.
Result<ServeConfig> read_serve_config(const std::filesystem::path& path);

// `base` with every field that `over` sets replaced.
ServeConfig overlay(ServeConfig base, const ServeConfig& over);

// "127.0.0.1:9715" or "[::1]:9715": an IP literal and a port (0 picks a free one).
Result<boost::asio::ip::tcp::endpoint> parse_metrics_address(std::string_view text);

// Parses and checks every field; the schedule's unset fields take their defaults.
Result<ServeSettings> settle_serve_config(const ServeConfig& config);

// The config file (when named) overlaid by the command line, settled.
Result<ServeSettings> load_serve_settings(const std::optional<std::filesystem::path>& config_file,
                                          const ServeConfig& command_line);

}  // namespace tavrolin::app
