// What another machine announces becoming a Peer: its TXT record as it comes off the wire,
// through the responder library's parser, into the peer list and a peer-discovered event as a
// face would send it. Input: the instance's full name, a line feed, the host name, a line feed,
// its addresses separated by spaces, a line feed, then the raw TXT record data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <boost/asio/ip/address.hpp>
#include <spdlog/spdlog.h>

#include "app/discovery/avahi_backend.hpp"
#include "app/discovery/peer_events.hpp"
#include "app/records/records.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"

namespace {

using namespace tavrolin::app;

constexpr std::string_view OWN_INSTANCE = "Tavrolin on fuzz (0000)";

// Sends every event the way the faces do: compact JSON, which must come out as valid UTF-8 and
// read back.
class CheckingSink final : public EventSink {
public:
    void emit(std::string_view, const Json& payload) override {
        const auto text = dump_compact(payload);
        if (!tavrolin::core::is_valid_utf8(text)) __builtin_trap();
        (void)Json::parse(text);
    }
};

std::string_view take_line(std::string_view& input) {
    const auto end = input.find('\n');
    const auto line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

std::vector<boost::asio::ip::address> addresses_in(std::string_view text) {
    std::vector<boost::asio::ip::address> addresses;
    while (!text.empty()) {
        const auto end = text.find(' ');
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(std::string(text.substr(0, end)), error);
        if (!error) addresses.push_back(address);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return addresses;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavrolin::module_logger("discovery")->set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    ServiceResolved service;
    service.full_name = take_line(input);
    service.host_name = take_line(input);
    service.addresses = addresses_in(take_line(input));
    service.port = tavrolin::core::SERVER_PORT;

    AvahiStringList* txt = nullptr;
    if (avahi_string_list_parse(input.data(), input.size(), &txt) < 0) return 0;
    service.txt = txt_entries(txt);
    avahi_string_list_free(txt);

    AppState state;
    CheckingSink events;
    const auto peer = peer_from_resolved(service);
    record_resolved(state, events, OWN_INSTANCE, service);
    const auto peers = state.peers.copy();
    if (peers.size() > 1) __builtin_trap();
    if (!peers.empty() && (!peer || peers.front() != *peer)) __builtin_trap();
    if (peer && peer->name != service.txt_value("name").value_or(peer->name)) __builtin_trap();

    record_removed(state, events, ServiceRemoved{"_tavrolin._tcp.local.", service.full_name});
    if (!state.peers.copy().empty()) __builtin_trap();
    return 0;
}
