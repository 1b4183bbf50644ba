/*
 * Turns the text a user types for a peer or a rate into checked values, or into an error that
 * quotes the input. parse_test_target strips the iperf3 scheme if present, picks the matching
 * default port and leaves the rest to parse_target_address, which splits host from port and has
 * the host brought into canonical form. Rates go their own way through parse_rate_bps.
 */
#include "faces/cli/target_address.hpp"

#include <charconv>

#include "core/address_text.hpp"

namespace tavrolin::app {
namespace {

// The whole text must be digits: "80x" stops early and "-1" does not parse as unsigned. 70000 fits
// `value` and is caught by the range test, which makes the narrowing cast lossless. `whole` serves
// only the error message.
Result<std::uint16_t> parse_port(std::string_view text, std::string_view whole) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535)
        return fail("invalid port in '" + std::string(whole) + "': expected 1 to 65535");
    return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<TargetAddress> parse_target_address(std::string_view text, std::uint16_t default_port) {
    const std::string whole(text);
    if (text.empty()) return fail("the peer's address is empty");
    std::string_view host = text;
    std::string_view port_text;
    bool has_port = false;
    // In "[::1]:80" the bracket closes at index 4, so the host is the 3 characters "::1" and the
    // rest is ":80".
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in '" + whole + "'");
        host = text.substr(1, close - 1);
        const auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return fail("unexpected text after ']' in '" + whole + "'");
            port_text = rest.substr(1);
            has_port = true;
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos && text.rfind(':') == colon) {
        // Reached only with exactly one colon. "host:" still counts as having a port, so its empty
        // port is refused instead of falling back to the default.
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        has_port = true;
    }
    // More than one colon without brackets: a bare IPv6 address on the default port.
    if (host.empty()) return fail("the peer's address is empty in '" + whole + "'");
    auto canonical = core::canonical_peer_address(host);
    if (!canonical) return fail(canonical.error());
    if (!has_port) return TargetAddress{std::move(*canonical), default_port};
    auto port = parse_port(port_text, text);
    if (!port) return fail(port.error());
    return TargetAddress{std::move(*canonical), *port};
}

Result<TestTarget> parse_test_target(std::string_view text, std::uint16_t tavrolin_port, std::uint16_t iperf3_port) {
    if (!text.starts_with(IPERF3_SCHEME)) {
        auto address = parse_target_address(text, tavrolin_port);
        if (!address) return fail(address.error());
        return TestTarget{std::move(*address), false};
    }
    auto address = parse_target_address(text.substr(IPERF3_SCHEME.size()), iperf3_port);
    if (!address) return fail(address.error());
    return TestTarget{std::move(*address), true};
}

Result<std::uint64_t> parse_rate_bps(std::string_view text) {
    const auto refused = [&] {
        return fail("invalid rate '" + std::string(text) + "': expected bits per second such as 50M or 1G");
    };
    if (text.empty()) return refused();
    double scale = 1;
    switch (text.back()) {
        case 'k': case 'K': scale = 1e3; break;
        case 'm': case 'M': scale = 1e6; break;
        case 'g': case 'G': scale = 1e9; break;
        default: break;
    }
    // A lone "G" leaves nothing here and is refused below.
    const auto number = scale == 1 ? text : text.substr(0, text.size() - 1);
    double value = 0;
    // The fixed format takes no exponent, so "1e6" stops at the "e" and is refused as leftover
    // text.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                              std::chars_format::fixed);
    if (number.empty() || error != std::errc{} || end != number.data() + number.size()) return refused();
    const double bps = value * scale;
    // Written as a negation so that NaN, which fails every comparison, is refused too. "1.5G"
    // gives 1.5 * 1e9 = 1500000000 and passes.
    if (!(bps >= 1) || bps > 100e9) return refused();
    return static_cast<std::uint64_t>(bps);
}

}  // namespace tavrolin::app
