/*
 * Decides whether a Host header means this computer. parse_host_header first reduces the text to
 * an IP address or a lower-case name; addresses are then compared with those of the interfaces,
 * names with the host name and a short list of suffixes. The comparisons use only the ThisComputer
 * passed in, a snapshot that this_computer takes, so a changed address or name counts once a new
 * snapshot is made.
 */
#include "app/browser_test/host_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <limits.h>
#include <unistd.h>

#include "app/netif/dns_search.hpp"
#include "app/netif/interface_addresses.hpp"

namespace tavrolin::app {
namespace {

namespace ip = boost::asio::ip;

// Tests the form alone, one to five digits; the port is then dropped and plays no part in the
// match. An empty port, as in "nas:", is refused.
bool is_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_name_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Without a dot, find gives npos and the whole name is its first label.
std::string_view first_label(std::string_view name) { return name.substr(0, name.find('.')); }

// The address of a literal without brackets; IPv6 zones are not part of a Host.
std::optional<ip::address> address_literal(std::string_view text, bool v6) {
    boost::system::error_code ec;
    const std::string copy(text);
    if (v6) {
        const auto address = ip::make_address_v6(copy, ec);
        if (ec || address.scope_id() != 0) return std::nullopt;
        return ip::address(address);
    }
    const auto address = ip::make_address_v4(copy, ec);
    if (ec) return std::nullopt;
    return ip::address(address);
}

}  // namespace

std::optional<HostName> parse_host_header(std::string_view host) {
    if (host.empty()) return std::nullopt;
    // For "[::1]:15201" the bracket closes at index 4, leaving "::1" as the address and ":15201"
    // as the rest, which must be empty or a colon and a port.
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto rest = host.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1)))) return std::nullopt;
        auto address = address_literal(host.substr(1, close - 1), true);
        if (!address) return std::nullopt;
        return HostName(*address);
    }
    auto name = host;
    // Splitting at the first colon also refuses IPv6 without brackets: "fe80::1" leaves ":1",
    // which is no port.
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        if (!is_port(host.substr(colon + 1))) return std::nullopt;
        name = host.substr(0, colon);
    }
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.front() == '.' || !std::all_of(name.begin(), name.end(), is_name_character))
        return std::nullopt;
    if (auto address = address_literal(name, false)) return HostName(*address);
    return HostName(lower(name));
}

bool is_own_address(const ip::address& address, const ThisComputer& computer) {
    auto plain = address;
    if (plain.is_v6() && plain.to_v6().is_v4_mapped()) plain = ip::make_address_v4(ip::v4_mapped, plain.to_v6());
    if (plain.is_loopback()) return true;
    return std::any_of(computer.addresses.begin(), computer.addresses.end(), [&](const ip::address& own) {
        // Compares bytes alone: an interface's link-local address may carry a scope id, which a
        // parsed Host never has, and operator== would tell them apart.
        if (own.is_v6() && plain.is_v6()) return own.to_v6().to_bytes() == plain.to_v6().to_bytes();
        return own == plain;
    });
}

bool host_names_this_computer(std::string_view host, const ThisComputer& computer) {
    const auto parsed = parse_host_header(host);
    if (!parsed) return false;
    if (const auto* address = std::get_if<ip::address>(&*parsed)) return is_own_address(*address, computer);
    const auto& name = std::get<std::string>(*parsed);
    if (name == "localhost") return true;
    // Has to stand before the host name comparisons, which could otherwise accept such a name.
    if (name.starts_with("localhost.")) return false;
    const auto full = lower(computer.host_name);
    if (!full.empty() && name == full) return true;
    const auto own = lower(first_label(computer.host_name));
    if (own.empty() || first_label(name) != own) return false;
    if (name.size() == own.size()) return true;
    // The first labels are equal and the name is longer, so a dot follows the label:
    // "nas.fritz.box" leaves "fritz.box". The suffix must match as a whole.
    const auto suffix = std::string_view(name).substr(own.size() + 1);
    constexpr std::array<std::string_view, 2> local_suffixes{"local", "home.arpa"};
    return std::find(local_suffixes.begin(), local_suffixes.end(), suffix) != local_suffixes.end() ||
           std::find(computer.search_domains.begin(), computer.search_domains.end(), suffix) !=
               computer.search_domains.end();
}

ThisComputer this_computer() {
    ThisComputer computer;
    std::array<char, HOST_NAME_MAX + 1> buffer{};
    // The buffer starts zeroed and its last byte is held back, so the name ends in a null even
    // when cut short. On failure the name stays empty, and only "localhost" and addresses can
    // match.
    if (gethostname(buffer.data(), buffer.size() - 1) == 0) computer.host_name = buffer.data();
    for (const auto& found : interface_addresses()) computer.addresses.push_back(found.address);
    computer.search_domains = read_search_domains();
    return computer;
}

}  // namespace tavrolin::app
