// The kernel's side of read_ethernet_modes: one socket and two SIOCETHTOOL calls.

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/netif/ethernet_modes.hpp"

namespace tavrolin::app {
namespace {

// link_mode_masks_nwords is a signed byte: at most 127 words in each of the three maps.
constexpr std::size_t MAX_WORDS = 127;

// Owns one file descriptor and closes it when it goes out of scope. Copying is disabled because
// two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The request ends in a flexible array: an aligned buffer with room for the largest maps.
struct Request {
    // Three maps of 127 words at 4 bytes each need 1524 bytes behind the header. The alignment
    // makes the buffer fit for the header struct that `settings` views in it.
    alignas(ethtool_link_settings) std::array<std::byte, sizeof(ethtool_link_settings) + 3 * MAX_WORDS * 4> bytes{};
    ethtool_link_settings* settings() { return reinterpret_cast<ethtool_link_settings*>(bytes.data()); }
    // The maps lie back to back at the size actually agreed on, not at MAX_WORDS. With 3 words
    // each, map 2 starts 24 bytes after the header.
    std::vector<std::uint32_t> map(std::size_t index, std::size_t words) const {
        std::vector<std::uint32_t> map(words);
        std::memcpy(map.data(), bytes.data() + sizeof(ethtool_link_settings) + index * words * 4, words * 4);
        return map;
    }
};

int ask(int fd, const std::string& interface, Request& request) {
    ifreq ifr{};
    // Copies no terminator. The zeroed `ifr` supplies it, provided the name is shorter than
    // IFNAMSIZ, which `read_ethernet_modes` ensures.
    std::memcpy(ifr.ifr_name, interface.data(), interface.size());
    ifr.ifr_data = reinterpret_cast<char*>(request.bytes.data());
    return ::ioctl(fd, SIOCETHTOOL, &ifr);
}

std::string failure(const std::string& interface, int error) {
    return fmt::format("Cannot read the link settings of {}: {}", interface,
                       std::generic_category().message(error));
}

}  // namespace

Result<EthernetModes> read_ethernet_modes(std::string_view interface) {
    const std::string name(interface);
    if (name.empty() || name.size() >= IFNAMSIZ) return fail(failure(name, ENODEV));
    // The socket carries no traffic; it is only the handle that the ioctl needs.
    Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return fail(failure(name, errno));

    // The handshake: asked with no words, the kernel answers with minus the number it needs.
    Request request;
    request.settings()->cmd = ETHTOOL_GLINKSETTINGS;
    if (ask(socket.get(), name, request) != 0) return fail(failure(name, errno));
    // An answer of -3 means three words per map. Zero or a positive count breaks the handshake and
    // is refused as a protocol error.
    const int needed = -request.settings()->link_mode_masks_nwords;
    if (needed <= 0 || static_cast<std::size_t>(needed) > MAX_WORDS) return fail(failure(name, EPROTO));

    // Starts again from zeroes so that nothing from the first answer is sent back with the second
    // question.
    request = Request{};
    request.settings()->cmd = ETHTOOL_GLINKSETTINGS;
    request.settings()->link_mode_masks_nwords = static_cast<std::int8_t>(needed);
    if (ask(socket.get(), name, request) != 0) return fail(failure(name, errno));
    // The offsets in `map` are computed from this count, so a different one would make the maps be
    // read from the wrong places.
    if (request.settings()->link_mode_masks_nwords != needed) return fail(failure(name, EPROTO));

    const auto words = static_cast<std::size_t>(needed);
    const auto supported = request.map(0, words);
    const auto advertising = request.map(1, words);
    const auto partner = request.map(2, words);
    // The three vectors back the spans passed here and live until the call has returned.
    return speeds_from_link_modes({supported, advertising, partner});
}

}  // namespace tavrolin::app
