/*
 * Writes and reads the one-line texts of two request-and-reply pairs in a shared key=value form. A
 * reply writer puts down the command word and then the figures it knows, with fractional ones
 * scaled to integers. A reply reader splits the line into Fields and converts each key by itself,
 * so one bad field does not spoil the rest, except for the two counts a SENDER reply cannot do
 * without. Key names and units must match between each writer and its reader.
 */
#include "app/context/context_lines.hpp"

#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/line_tokens.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace {

// The reply's fields by key; a token without '=' is passed over.
struct Fields {
    // Views into the parsed line, so Fields must not outlive the text it came from.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;

    // The first pair wins when a key is repeated: "mtu=1500 mtu=9000" gives 1500.
    std::optional<std::string_view> text(std::string_view key) const {
        for (const auto& [k, v] : pairs)
            if (k == key) return v;
        return std::nullopt;
    }

    // The whole value has to parse. "1500x" stops before the end, "-1" does not fit an unsigned
    // type and a number too large reports an error; each gives none instead of a partial or
    // wrapped figure.
    template <class Number>
    std::optional<Number> number(std::string_view key) const {
        const auto value = text(key);
        if (!value || value->empty()) return std::nullopt;
        Number parsed{};
        const auto* end = value->data() + value->size();
        const auto [ptr, error] = std::from_chars(value->data(), end, parsed);
        if (error != std::errc{} || ptr != end) return std::nullopt;
        return parsed;
    }
};

// The fields of `line` when its first word is `command`.
std::optional<Fields> fields_of(std::string_view line, std::string_view command) {
    const auto words = core::split_white_space(line);
    if (words.empty() || words.front() != command) return std::nullopt;
    Fields fields;
    for (auto word = std::next(words.begin()); word != words.end(); ++word) {
        // Only the first '=' splits, so "a=b=c" yields key "a" with value "b=c".
        const auto equals = word->find('=');
        if (equals == std::string_view::npos) continue;
        fields.pairs.emplace_back(word->substr(0, equals), word->substr(equals + 1));
    }
    return fields;
}

template <class Value>
void append(std::string& out, std::string_view key, const std::optional<Value>& value) {
    // An empty optional writes nothing, so an unknown figure is absent from the line instead of
    // showing as zero.
    if (value) fmt::format_to(std::back_inserter(out), " {}={}", key, *value);
}

// Bitrates travel in whole kbit/s, so every number on the line is an integer.
std::optional<std::int64_t> kbps(std::optional<double> mbps) {
    // NaN and infinity are refused before rounding, and the upper bound keeps the product within
    // 1e12, well inside 64 bits. A rate of 866.7 becomes 866700, which mbps_of turns back into
    // 866.7.
    if (!mbps || !std::isfinite(*mbps) || *mbps < 0 || *mbps > 1e9) return std::nullopt;
    return std::llround(*mbps * 1000);
}

std::optional<double> mbps_of(std::optional<std::int64_t> kbps) {
    if (!kbps || *kbps < 0) return std::nullopt;
    return static_cast<double>(*kbps) / 1000;
}

// Same limits as kbps, here from milliseconds to whole microseconds: 0.31 becomes 310.
std::optional<std::int64_t> rounded_us(std::optional<double> ms) {
    if (!ms || !std::isfinite(*ms) || *ms < 0 || *ms > 1e9) return std::nullopt;
    return std::llround(*ms * 1000);
}

LinkKind kind_named(std::string_view name) {
    // Compares with the very words link_kind_name gives the writer, so both ends of the line
    // follow one spelling.
    for (auto kind : {LinkKind::wired, LinkKind::wireless, LinkKind::virtual_interface, LinkKind::loopback})
        if (link_kind_name(kind) == name) return kind;
    return LinkKind::unknown;
}

Duplex duplex_named(std::optional<std::string_view> name) {
    // An empty optional equals neither word, so a missing field ends as unknown.
    if (name == "full") return Duplex::full;
    if (name == "half") return Duplex::half;
    return Duplex::unknown;
}

// Figures from a peer are taken only where they make sense, so nothing absurd reaches a record.
std::optional<int> positive(std::optional<int> value) {
    return value && *value > 0 ? value : std::nullopt;
}

}  // namespace

std::string link_request() { return fmt::format("{}\n", LINK_COMMAND); }

std::string link_reply(const LinkSnapshot& snapshot) {
    std::string out(LINK_COMMAND);
    fmt::format_to(std::back_inserter(out), " kind={}", link_kind_name(snapshot.kind));
    append(out, "mtu", snapshot.mtu);
    append(out, "speed", snapshot.speed_mbps);
    if (snapshot.duplex != Duplex::unknown) fmt::format_to(std::back_inserter(out), " duplex={}", duplex_name(snapshot.duplex));
    append(out, "common", snapshot.modes.best_common_mbps);
    append(out, "supported", snapshot.modes.best_supported_mbps);
    append(out, "crc", snapshot.counters.rx_crc_errors);
    append(out, "collisions", snapshot.counters.collisions);
    append(out, "carrier", snapshot.counters.carrier_changes);
    if (snapshot.wireless) {
        const auto& [channel, station] = *snapshot.wireless;
        append(out, "freq", channel.frequency_mhz);
        append(out, "width", channel.width_mhz);
        append(out, "signal", station.signal_dbm);
        append(out, "tx_kbps", kbps(station.tx_bitrate_mbps));
        append(out, "rx_kbps", kbps(station.rx_bitrate_mbps));
    }
    out += '\n';
    return out;
}

std::optional<LinkSnapshot> parse_link_reply(std::string_view line) {
    const auto fields = fields_of(line, LINK_COMMAND);
    if (!fields) return std::nullopt;
    LinkSnapshot snapshot;
    snapshot.kind = kind_named(fields->text("kind").value_or(""));
    snapshot.mtu = positive(fields->number<int>("mtu"));
    snapshot.speed_mbps = positive(fields->number<int>("speed"));
    snapshot.duplex = duplex_named(fields->text("duplex"));
    snapshot.modes.best_common_mbps = positive(fields->number<int>("common"));
    snapshot.modes.best_supported_mbps = positive(fields->number<int>("supported"));
    // Counters skip `positive` because zero is a real reading: "crc=0" means no errors were
    // counted, a missing key that the count is unknown.
    snapshot.counters.rx_crc_errors = fields->number<std::uint64_t>("crc");
    snapshot.counters.collisions = fields->number<std::uint64_t>("collisions");
    snapshot.counters.carrier_changes = fields->number<std::uint64_t>("carrier");
    // Radio fields count only under a wireless kind; a "freq" on a "kind=wired" line is ignored.
    if (snapshot.kind == LinkKind::wireless) {
        WirelessLink wireless;
        wireless.channel.frequency_mhz = positive(fields->number<int>("freq"));
        wireless.channel.width_mhz = positive(fields->number<int>("width"));
        // No `positive` here, since a signal level in dBm is normally negative, such as -52.
        wireless.station.signal_dbm = fields->number<int>("signal");
        wireless.station.tx_bitrate_mbps = mbps_of(fields->number<std::int64_t>("tx_kbps"));
        wireless.station.rx_bitrate_mbps = mbps_of(fields->number<std::int64_t>("rx_kbps"));
        // When no radio field was usable the object still equals a default one, and `wireless`
        // stays empty instead of holding blanks.
        if (wireless != WirelessLink{}) snapshot.wireless = wireless;
    }
    return snapshot;
}

// Ports 50001 and 50002 give "SENDER 50001 50002\n". An empty list gives a line without a port,
// which parse_sender_request refuses.
std::string sender_request(std::span<const std::uint16_t> ports) {
    return fmt::format("{} {}\n", SENDER_COMMAND, fmt::join(ports, " "));
}

std::optional<std::vector<std::uint16_t>> parse_sender_request(std::string_view command) {
    // The size is tested first, so front() has a word to read and `size() - 1` cannot wrap below
    // zero.
    const auto words = core::split_white_space(command);
    if (words.size() < 2 || words.front() != SENDER_COMMAND || words.size() - 1 > MAX_SENDER_PORTS)
        return std::nullopt;
    std::vector<std::uint16_t> ports;
    for (auto word = std::next(words.begin()); word != words.end(); ++word) {
        const auto port = core::parse_unsigned_u32(*word);
        // One bad port rejects the whole request. The range is checked before the narrowing cast,
        // which would otherwise turn 65537 into port 1.
        if (!port || *port == 0 || *port > 65535) return std::nullopt;
        ports.push_back(static_cast<std::uint16_t>(*port));
    }
    return ports;
}

std::string sender_reply(const DirectionTcpFigures& figures, std::size_t streams) {
    std::string out(SENDER_COMMAND);
    fmt::format_to(std::back_inserter(out), " streams={}", streams);
    // Without a stream there is nothing to report, so the line ends after "streams=0" and
    // parse_sender_reply answers none for it.
    if (streams > 0) {
        fmt::format_to(std::back_inserter(out), " retrans={}", figures.retransmitted_segments);
        append(out, "segs", figures.data_segments_sent);
        append(out, "rtt_us", rounded_us(figures.smoothed_rtt_ms));
        append(out, "min_rtt_us", rounded_us(figures.min_rtt_ms));
        append(out, "busy_us", figures.busy_us);
        append(out, "rwnd_us", figures.receive_window_limited_us);
        append(out, "sndbuf_us", figures.send_buffer_limited_us);
    }
    out += '\n';
    return out;
}

std::optional<DirectionTcpFigures> parse_sender_reply(std::string_view line) {
    const auto fields = fields_of(line, SENDER_COMMAND);
    if (!fields) return std::nullopt;
    const auto streams = fields->number<std::uint64_t>("streams");
    const auto retransmitted = fields->number<std::uint64_t>("retrans");
    // The writer puts `retrans` on the line whenever it knows a stream, even at zero, so a reply
    // without it is refused as a whole.
    if (!streams || *streams == 0 || !retransmitted) return std::nullopt;
    DirectionTcpFigures figures;
    figures.retransmitted_segments = *retransmitted;
    figures.data_segments_sent = fields->number<std::uint64_t>("segs");
    // The share is not sent; it is worked out here from the two counts that were.
    figures.retransmitted_pct = retransmitted_share_pct(figures.retransmitted_segments, figures.data_segments_sent);
    // Undoes rounded_us: 310 microseconds become 0.31 ms, and a missing figure stays missing.
    const auto ms = [](std::optional<std::uint64_t> us) {
        return us ? std::optional(static_cast<double>(*us) / 1000) : std::nullopt;
    };
    figures.smoothed_rtt_ms = ms(fields->number<std::uint64_t>("rtt_us"));
    figures.min_rtt_ms = ms(fields->number<std::uint64_t>("min_rtt_us"));
    figures.busy_us = fields->number<std::uint64_t>("busy_us");
    figures.receive_window_limited_us = fields->number<std::uint64_t>("rwnd_us");
    figures.send_buffer_limited_us = fields->number<std::uint64_t>("sndbuf_us");
    return figures;
}

}  // namespace tavrolin::app
