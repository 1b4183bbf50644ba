/*
 * Writes addresses as text from two sources: what was typed, and what a socket reports. Typed text
 * loses its brackets, is split at '%', parsed and written anew, and its zone is looked up among
 * the interfaces. Both paths print IPv6 without its scope and append the zone themselves. No state
 * is kept, but zone results depend on the interfaces present during the call.
 */
#include "core/address_text.hpp"

#include <net/if.h>

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

namespace tavrolin::core {
namespace asio = boost::asio;

namespace {

std::string_view without_brackets(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
    return text;
}

// A zone is an interface name, or an interface number, of this machine.
bool names_an_interface(const std::string& zone) {
    // Names are tried first, so an interface whose name is all digits wins over the index. A
    // number must fill the whole zone: "2x" fails because parsing stops before the end.
    if (if_nametoindex(zone.c_str()) != 0) return true;
    unsigned index = 0;
    const auto [end, error] = std::from_chars(zone.data(), zone.data() + zone.size(), index);
    char name[IF_NAMESIZE];
    return error == std::errc{} && end == zone.data() + zone.size() && if_indextoname(index, name) != nullptr;
}

std::string interface_name(unsigned long index) {
    char name[IF_NAMESIZE];
    // The range check comes before the cast, which would otherwise cut 4294967298 down to 2 and
    // name the wrong interface.
    if (index <= UINT32_MAX && if_indextoname(static_cast<unsigned>(index), name)) return name;
    return std::to_string(index);
}

std::string v6_text_without_zone(asio::ip::address_v6 address) {
    // Asio appends a nonzero scope to the text itself; clearing it in this by-value copy keeps the
    // zone from appearing twice.
    address.scope_id(0);
    return address.to_string();
}

}  // namespace

Result<std::string> canonical_peer_address(std::string_view typed) {
    const std::string whole(typed);
    const std::string_view text = without_brackets(typed);
    if (text.empty()) return fail("the peer's address is empty in '" + whole + "'");
    // Host names and IPv4 addresses never hold a colon; they go to the resolver as they are.
    if (text.find(':') == std::string_view::npos) {
        // A size difference means brackets were removed, so "[host]" is refused while "host"
        // passes.
        if (text.size() != typed.size()) return fail("'" + whole + "' holds no IPv6 address between its brackets");
        return std::string(text);
    }
    const auto percent = text.find('%');
    const std::string address_part(text.substr(0, percent));
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v6(address_part, ec);
    if (ec) return fail("'" + whole + "' is not a valid IPv6 address");
    std::string canonical = v6_text_without_zone(address);
    if (percent == std::string_view::npos) {
        if (address.is_link_local())
            return fail(fmt::format("'{}' is a link-local address: add the interface that reaches it, as in "
                                    "{}%interface (for example {}%eth0)",
                                    whole, canonical, canonical));
        return canonical;
    }
    const std::string zone(text.substr(percent + 1));
    if (zone.empty()) return fail("'" + whole + "' names no interface after '%'");
    if (!names_an_interface(zone)) return fail("no network interface named '" + zone + "' for '" + whole + "'");
    return canonical + "%" + zone;
}

std::string address_text(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_v4().to_string();
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    std::string text = v6_text_without_zone(v6);
    if (v6.scope_id() != 0 && v6.is_link_local()) text.append("%").append(interface_name(v6.scope_id()));
    return text;
}

std::string host_port_text(std::string_view host, std::uint16_t port) {
    // The host must come without brackets, since any colon adds a pair: "fe80::1%eth0" and 443
    // give "[fe80::1%eth0]:443".
    if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
    return host_port_text(address_text(endpoint.address()), endpoint.port());
}

}  // namespace tavrolin::core
