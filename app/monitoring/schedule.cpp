/*
 * Turns text into peers and intervals, checks a schedule as a whole, and finds the address to test
 * for a peer. The functions keep no state and depend only on their arguments; those that can
 * refuse return the reason as an error. The longest possible round is the common measure:
 * round_length works it out from peers, duration and phases, and check_schedule holds the interval
 * against it. A peer given by name carries no address until resolve_schedule_peer finds it among
 * the discovered ones.
 */
#include "app/monitoring/schedule.hpp"

#include <algorithm>
#include <charconv>

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include "app/client/test_run.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace {

// Accepts digits only: signs and spaces are refused, a number past 64 bits gives an error, and the
// test of `end` refuses leftovers as in "12x".
std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Error unknown_peer(std::string_view text) {
    return fail(fmt::format("Unknown peer syntax '{}': expected ADDRESS, ADDRESS:PORT, [IPv6]:PORT or name:ANNOUNCED-NAME",
                            text));
}

// Parses without any name lookup, so a host name such as "studio-pc" is refused at once.
bool is_ip_literal(std::string_view host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(std::string(host), ec);
    return !ec;
}

}  // namespace

Result<SchedulePeer> parse_schedule_peer(std::string_view text) {
    if (text.starts_with(NAME_PREFIX)) {
        const auto name = text.substr(NAME_PREFIX.size());
        if (name.empty()) return unknown_peer(text);
        // The name serves as label too. Address and port are only placeholders here, as
        // resolve_schedule_peer takes both from discovery.
        return SchedulePeer{std::string(name), std::string(name), "", core::SERVER_PORT};
    }
    std::string_view host = text;
    std::optional<std::string_view> port_text;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return unknown_peer(text);
        // For "[fe80::1]:15201" the closing bracket is at 8, so the host is the 7 characters from
        // 1 and the rest is ":15201".
        host = text.substr(1, close - 1);
        const auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return unknown_peer(text);
            port_text = rest.substr(1);
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos && text.rfind(':') == colon) {
        // Exactly one colon means ADDRESS:PORT. Several, as in "fe80::1", mean a bare IPv6
        // address, which stays whole and gets the default port.
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    if (!is_ip_literal(host)) return unknown_peer(text);
    std::uint16_t port = core::SERVER_PORT;
    if (port_text) {
        const auto value = whole_number(*port_text);
        if (!value || *value < 1 || *value > 65535)
            return fail(fmt::format("Invalid port in peer '{}': expected 1 to 65535", text));
        port = static_cast<std::uint16_t>(*value);
    }
    // The label is the text as written, port and brackets included, so one address on two ports
    // gives two labels.
    return SchedulePeer{std::string(text), std::nullopt, std::string(host), port};
}

Result<std::chrono::seconds> parse_interval(std::string_view text) {
    std::uint64_t unit = 1;
    std::string_view digits = text;
    if (!text.empty()) {
        switch (text.back()) {
            case 's': unit = 1; break;
            case 'm': unit = 60; break;
            case 'h': unit = 3600; break;
            // Zero marks a last character that is no unit. The digits then stay the whole text:
            // "90" is read as seconds, while "90x" fails in whole_number.
            default: unit = 0; break;
        }
        if (unit != 0) digits = text.substr(0, text.size() - 1);
        else unit = 1;
    }
    const auto value = whole_number(digits);
    // A week is far beyond any useful watch and keeps the arithmetic well inside its range.
    constexpr std::uint64_t MAX_INTERVAL_SECS = 7 * 24 * 3600;
    // Dividing the limit instead of multiplying the value avoids overflow. For hours 604800 / 3600
    // is 168, so "168h" passes and "169h" does not.
    if (!value || *value == 0 || *value > MAX_INTERVAL_SECS / unit)
        return fail(fmt::format("Invalid interval '{}': expected seconds, or a number followed by s, m or h "
                                "(at most one week)",
                                text));
    return std::chrono::seconds(*value * unit);
}

std::uint64_t phases_per_test(const Schedule& schedule) { return schedule.both ? 3 : 2; }

std::chrono::seconds round_length(std::size_t tests, std::uint64_t duration_secs, std::uint64_t phases) {
    // With 10 s and two phases each test counts 10 x 2 + 5 = 25 s, so three peers make a round of
    // 75 s.
    const auto each = std::chrono::seconds(duration_secs * phases) + ROUND_OVERHEAD_PER_PEER;
    return each * static_cast<std::int64_t>(tests);
}

std::chrono::seconds round_length(const Schedule& schedule) {
    return round_length(schedule.peers.size(), schedule.duration_secs, phases_per_test(schedule));
}

// Stops at the first broken rule. Peers, duration and streams are checked before the interval,
// whose test builds on the first two.
Result<void> check_schedule(const Schedule& schedule) {
    if (schedule.peers.empty()) return fail("A schedule needs at least one peer (--peer, or \"peers\" in the config file)");
    if (auto duration_ok = check_test_duration(schedule.duration_secs); !duration_ok) return duration_ok;
    if (schedule.streams < 1 || schedule.streams > MAX_SCHEDULE_STREAMS)
        return fail(fmt::format("Streams must be between 1 and {}", MAX_SCHEDULE_STREAMS));
    const auto round = round_length(schedule);
    // An interval equal to the round passes: rounds may follow each other without a pause.
    if (schedule.interval < round)
        return fail(fmt::format("Interval of {} s is shorter than one round of the schedule: {} s "
                                "({} peer(s), each {} s x {} + {} s)",
                                schedule.interval.count(), round.count(), schedule.peers.size(),
                                schedule.duration_secs, phases_per_test(schedule), ROUND_OVERHEAD_PER_PEER.count()));
    return ok();
}

std::chrono::milliseconds max_first_spread(std::chrono::seconds interval) {
    // Converted before dividing, so the fraction survives: 15 s gives 1500 ms, where whole seconds
    // would give 1 s.
    const std::chrono::milliseconds tenth = std::chrono::duration_cast<std::chrono::milliseconds>(interval) / 10;
    // The minute takes over for intervals above 10 minutes.
    return std::min<std::chrono::milliseconds>(tenth, MAX_FIRST_SPREAD);
}

std::chrono::milliseconds first_spread(std::chrono::seconds interval, double fraction) {
    const auto most = max_first_spread(interval);
    // Keeps the wait between zero and the maximum even for a fraction out of range. An interval of
    // 90 s and a fraction of 0.5 give 4500 of at most 9000 ms.
    const auto clamped = std::clamp(fraction, 0.0, 1.0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(most.count()) * clamped));
}

Result<PeerTarget> resolve_schedule_peer(const SchedulePeer& peer, const std::vector<Peer>& discovered) {
    if (!peer.announced_name) return PeerTarget{peer.address, peer.port, peer.label};
    // The name must match exactly, upper and lower case included; if several peers announce the
    // same one, the first in the list is taken.
    const auto found = std::find_if(discovered.begin(), discovered.end(),
                                    [&](const Peer& candidate) { return candidate.name == *peer.announced_name; });
    if (found == discovered.end())
        return fail(fmt::format("No peer announced as '{}' is in sight", *peer.announced_name));
    return PeerTarget{found->ip, found->port, found->name};
}

}  // namespace tavrolin::app
