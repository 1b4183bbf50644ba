// What an iperf3 peer sends on the control connection: the cookie, then length-prefixed JSON
// messages (test parameters from a client, results from either side), and the set-up and payload
// datagrams of UDP streams.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/iperf3/wire.hpp"

namespace iperf3 = tavrolin::app::iperf3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> rest(data, size);
    (void)iperf3::is_valid_cookie(rest.first(std::min(rest.size(), iperf3::COOKIE_SIZE)));
    (void)iperf3::udp_connect_reply(rest);
    (void)iperf3::parse_datagram_header(rest, false);
    (void)iperf3::parse_datagram_header(rest, true);
    // The stream as frames, each read both as parameters and as results.
    while (rest.size() >= iperf3::JSON_LENGTH_SIZE) {
        const auto length = iperf3::parse_json_length(rest.first<iperf3::JSON_LENGTH_SIZE>());
        rest = rest.subspan(iperf3::JSON_LENGTH_SIZE);
        if (!length || *length > rest.size()) break;
        const std::string_view text(reinterpret_cast<const char*>(rest.data()), *length);
        if (auto parameters = iperf3::parse_parameters(text)) (void)iperf3::serialize_parameters(*parameters);
        if (auto results = iperf3::parse_results(text)) (void)iperf3::serialize_results(*results);
        rest = rest.subspan(*length);
    }
    return 0;
}
