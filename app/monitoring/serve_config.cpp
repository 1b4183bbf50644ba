/*
 * Turns the text of a config file and the values of a command line into settings that `serve` can
 * run with. Both sources meet as a ServeConfig whose fields may be unset: the file goes through a
 * table that maps each key to a small reader, then `overlay` puts the command line on top, and
 * only the merged result is settled into ServeSettings. Defaults are filled in at that last step,
 * because filling them earlier would make an unset field look like a chosen one. Failures travel
 * back as Result errors with a text meant for the user.
 */
#include "app/monitoring/serve_config.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/records/records.hpp"

namespace tavrolin::app {
namespace {

using Reader = Result<void> (*)(const Json& value, ServeConfig& config);

// Collects into a local list first, so a wrong element halfway leaves `config` untouched. An empty
// list passes here and later counts as no peers.
Result<void> read_peers(const Json& value, ServeConfig& config) {
    if (!value.is_array()) return fail("a list of peer texts");
    std::vector<std::string> peers;
    for (const auto& peer : value) {
        if (!peer.is_string()) return fail("a list of peer texts");
        peers.push_back(peer.get<std::string>());
    }
    config.peers = std::move(peers);
    return ok();
}

Result<void> read_interval(const Json& value, ServeConfig& config) {
    // A number is turned into its text, 1800 into "1800", so `parse_interval` is the one place
    // that interprets intervals. Negative and fractional numbers fail this test and are refused
    // below.
    if (value.is_number_unsigned()) config.interval = std::to_string(value.get<std::uint64_t>());
    else if (value.is_string()) config.interval = value.get<std::string>();
    else return fail("seconds, or a text such as \"30m\"");
    return ok();
}

Result<void> read_duration(const Json& value, ServeConfig& config) {
    if (!value.is_number_unsigned()) return fail("a whole number of seconds");
    config.duration_secs = value.get<std::uint64_t>();
    return ok();
}

Result<void> read_streams(const Json& value, ServeConfig& config) {
    // The range is checked at 64 bits because the narrowing read below would wrap: 4294967296
    // would become 0 streams.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) return fail("a whole number");
    config.streams = value.get<std::uint32_t>();
    return ok();
}

Result<void> read_metrics(const Json& value, ServeConfig& config) {
    if (!value.is_string()) return fail("a text ADDRESS:PORT");
    config.metrics = value.get<std::string>();
    return ok();
}

Result<void> read_both(const Json& value, ServeConfig& config) {
    if (!value.is_boolean()) return fail("true or false");
    config.both = value.get<bool>();
    return ok();
}

Result<void> read_browser_test(const Json& value, ServeConfig& config) {
    if (!value.is_boolean()) return fail("true or false");
    config.browser_test = value.get<bool>();
    return ok();
}

Result<void> read_iperf3(const Json& value, ServeConfig& config) {
    if (!value.is_boolean()) return fail("true or false");
    config.iperf3 = value.get<bool>();
    return ok();
}

Result<void> read_iperf3_port(const Json& value, ServeConfig& config) {
    // Compared at 64 bits before narrowing, otherwise 65616 would wrap to port 80. Zero is refused
    // too, unlike in the metrics address, where it is accepted.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0 || value.get<std::uint64_t>() > 65535)
        return fail("a port from 1 to 65535");
    config.iperf3_port = value.get<std::uint16_t>();
    return ok();
}

Result<void> read_mesh(const Json& value, ServeConfig& config) {
    if (!value.is_string() || value.get<std::string>().empty()) return fail("a file or an http(s) URL of a mesh plan");
    config.mesh = value.get<std::string>();
    return ok();
}

// Ties a key's spelling to the function that checks its value and stores it.
struct ConfigKey {
    std::string_view name;
    Reader read;
};

// A key missing from this table is refused as unknown. A new ServeConfig field needs a reader and
// an entry here, and a line in `overlay`, or the command line's value for it is lost.
constexpr ConfigKey CONFIG_KEYS[] = {
    {"peers", read_peers},       {"interval", read_interval}, {"duration_secs", read_duration},
    {"streams", read_streams},   {"metrics", read_metrics},   {"browser_test", read_browser_test},
    {"mesh", read_mesh},         {"both", read_both},         {"iperf3", read_iperf3},
    {"iperf3_port", read_iperf3_port},
};

std::string os_error(int number) { return std::system_category().message(number); }

}  // namespace

Result<ServeConfig> parse_serve_config(std::string_view text, std::string_view origin) {
    Json document;
    try {
        // The `true` after the null callback makes the parser throw on bad input, which the
        // handler below turns into an error result.
        document = Json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const Json::exception& error) {  // a syntax error, or a number too large for any type
        return fail(fmt::format("The config file {} is not valid JSON: {}", origin, error.what()));
    }
    if (!document.is_object()) return fail(fmt::format("The config file {} must hold a JSON object", origin));
    ServeConfig config;
    // Named, not a structured binding: clang before 16 cannot capture a binding in the lambda.
    for (const auto& item : document.items()) {
        const std::string& key = item.key();
        const Json& value = item.value();
        const auto* known = std::find_if(std::begin(CONFIG_KEYS), std::end(CONFIG_KEYS),
                                         [&](const ConfigKey& candidate) { return candidate.name == key; });
        if (known == std::end(CONFIG_KEYS))
            return fail(fmt::format("Unknown key \"{}\" in the config file {}", key, origin));
        // A reader's error is only the end of a sentence, so its wording must fit after "must be",
        // as in: "iperf3_port" in the config file serve.json must be a port from 1 to 65535.
        if (auto read = known->read(value, config); !read)
            return fail(fmt::format("\"{}\" in the config file {} must be {}", key, origin, read.error()));
    }
    return config;
}

Result<ServeConfig> read_serve_config(const std::filesystem::path& path) {
    // The pointer closes the file on each way out, and does not call `fclose` when the open failed
    // and it holds null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return fail(fmt::format("Cannot read the config file {}: {}", path.string(), os_error(errno)));
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto got = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, got);
        // A short count means either the end or an error. A file of exactly 4096 bytes takes a
        // second read, which returns 0 and ends the loop.
        if (got < sizeof buffer) break;
    }
    // Tells a failed read from a normal end, so half a file is not parsed as a whole one. On Linux
    // a directory opens without complaint and is caught here.
    if (std::ferror(file.get()))
        return fail(fmt::format("Cannot read the config file {}: {}", path.string(), os_error(errno)));
    return parse_serve_config(text, path.string());
}

// Tests whether a field is set, not what it holds, so a `false` in `over` still replaces a `true`
// in `base`. Peers are replaced as a whole list; the two lists are not joined.
ServeConfig overlay(ServeConfig base, const ServeConfig& over) {
    if (over.peers) base.peers = over.peers;
    if (over.interval) base.interval = over.interval;
    if (over.duration_secs) base.duration_secs = over.duration_secs;
    if (over.streams) base.streams = over.streams;
    if (over.metrics) base.metrics = over.metrics;
    if (over.browser_test) base.browser_test = over.browser_test;
    if (over.mesh) base.mesh = over.mesh;
    if (over.both) base.both = over.both;
    if (over.iperf3) base.iperf3 = over.iperf3;
    if (over.iperf3_port) base.iperf3_port = over.iperf3_port;
    return base;
}

Result<boost::asio::ip::tcp::endpoint> parse_metrics_address(std::string_view text) {
    const auto bad = [&] {
        return fail(fmt::format("Invalid metrics address '{}': expected ADDRESS:PORT, e.g. 127.0.0.1:9715", text));
    };
    // The last colon separates the port, so "[::1]:9715" splits into "[::1]" and "9715".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return bad();
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    // Without brackets "::1:9715" would be ambiguous: the split leaves the host "::1", whose
    // colons send it to the refusal below.
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos) return bad();  // IPv6 needs its brackets here
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(host), ec);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // `from_chars` stops at the first character that is no digit, so comparing `end` with the end
    // of the text refuses "9715x". Ports from 65536 up are refused before the cast below could
    // wrap them.
    if (ec || port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size() || port > 65535)
        return bad();
    return boost::asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(port));
}

// Expects the already merged config, since rules such as "a schedule needs peers" can only be
// judged across both sources.
Result<ServeSettings> settle_serve_config(const ServeConfig& config) {
    ServeSettings settings;
    settings.browser_test = config.browser_test.value_or(true);
    settings.iperf3 = config.iperf3.value_or(true);
    // The fallback is the value ServeSettings starts with, which keeps the default port in one
    // place.
    settings.iperf3_port = config.iperf3_port.value_or(settings.iperf3_port);
    // `read_mesh` already refuses an empty text from the file; this covers a config filled in any
    // other way.
    if (config.mesh && config.mesh->empty()) return fail("A mesh plan must be a file or an http(s) URL");
    settings.mesh = config.mesh;
    if (config.metrics) {
        auto endpoint = parse_metrics_address(*config.metrics);
        if (!endpoint) return fail(endpoint.error());
        settings.metrics = *endpoint;
    }
    const bool has_peers = config.peers && !config.peers->empty();
    if (!has_peers) {
        // Schedule options without a peer are an error rather than ignored. Presence is what
        // counts, so `both` set to false is refused here as well.
        if (config.interval || config.duration_secs || config.streams || config.both)
            return fail("A schedule needs at least one peer (--peer, or \"peers\" in the config file)");
        return settings;
    }
    Schedule schedule;
    for (const auto& text : *config.peers) {
        auto peer = parse_schedule_peer(text);
        if (!peer) return fail(peer.error());
        schedule.peers.push_back(std::move(*peer));
    }
    // The default is a text like the user's and takes the same path through the parser.
    auto interval = parse_interval(config.interval.value_or(std::string(DEFAULT_SCHEDULE_INTERVAL)));
    if (!interval) return fail(interval.error());
    schedule.interval = *interval;
    schedule.duration_secs = config.duration_secs.value_or(DEFAULT_SCHEDULE_DURATION_SECS);
    schedule.streams = config.streams.value_or(DEFAULT_SCHEDULE_STREAMS);
    schedule.both = config.both.value_or(false);
    // Checked after the defaults are in, so the check sees the schedule exactly as it will be
    // handed on.
    if (auto checked = check_schedule(schedule); !checked) return fail(checked.error());
    settings.schedule = std::move(schedule);
    return settings;
}

Result<ServeSettings> load_serve_settings(const std::optional<std::filesystem::path>& config_file,
                                          const ServeConfig& command_line) {
    ServeConfig from_file;
    if (config_file) {
        auto read = read_serve_config(*config_file);
        if (!read) return fail(read.error());
        from_file = std::move(*read);
    }
    // Merging comes before settling so that one source can complete the other: peers from the file
    // work with an interval from the command line. Without a file, `from_file` has no field set
    // and the command line stands alone.
    return settle_serve_config(overlay(std::move(from_file), command_line));
}

}  // namespace tavrolin::app
