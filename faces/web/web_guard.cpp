/*
 * Makes a random token and the address that carries it, and tests request text against port and
 * token by exact match. The functions share no state, so the caller passes both in each time. The
 * port has to be the bound one, since 0 on the command line only asks for a free port.
 */
#include "faces/web/web_guard.hpp"

#include <array>
#include <cerrno>
#include <system_error>

#include <sys/random.h>

#include <fmt/format.h>

#include "core/protocol.hpp"

namespace tavrolin::app::shell {
namespace {

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Differences are gathered with OR and judged after the last byte, so the time taken does not
    // tell how many leading characters matched.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

std::string new_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from filled until all 16 are there.
        const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without randomness the token would protect nothing; refuse to serve.
            throw std::system_error(errno, std::system_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string token;
    for (unsigned char byte : bytes) token += fmt::format("{:02x}", byte);
    return token;
}

Result<std::uint16_t> parse_listen_address(std::string_view text) {
    constexpr std::string_view prefix = "127.0.0.1:";
    if (!text.starts_with(prefix))
        return fail(fmt::format("--listen must be 127.0.0.1:PORT (the interface is served on loopback only), not {}", text));
    const auto port = core::parse_unsigned_u64(text.substr(prefix.size()));
    // The range is checked before the cast: 65536 would otherwise wrap to 0, which asks for a free
    // port.
    if (!port || *port > 65535) return fail(fmt::format("--listen has no valid port: {}", text));
    return static_cast<std::uint16_t>(*port);
}

bool is_allowed_host(std::string_view host, std::uint16_t port) {
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

bool is_allowed_origin(std::optional<std::string_view> origin, std::uint16_t port) {
    if (!origin) return true;
    return *origin == fmt::format("http://127.0.0.1:{}", port) || *origin == fmt::format("http://localhost:{}", port);
}

std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find_first_of("?#"));
}

bool target_has_token(std::string_view target, std::string_view token) {
    const auto question = target.find('?');
    // An empty token is refused, or a bare token= would match it.
    if (question == std::string_view::npos || token.empty()) return false;
    std::string_view query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    bool found = false;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        if (pair.starts_with("token=")) found = equal_in_constant_time(pair.substr(6), token);
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return found;
}

std::string interface_url(std::uint16_t port, std::string_view token) {
    // Browsers do not send the fragment, so opening this address keeps the token out of the
    // request.
    return fmt::format("http://127.0.0.1:{}/#token={}", port, token);
}

}  // namespace tavrolin::app::shell
