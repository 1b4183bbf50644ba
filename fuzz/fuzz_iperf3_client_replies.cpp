// What the iperf3 client reads that no iperf3 message parser covers: ICMP echo replies and the
// out-of-order count in a server's text output.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/client/icmp_echo.hpp"
#include "app/iperf3/client_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)tavrolin::app::echo_reply_sequence(false, bytes);
    (void)tavrolin::app::echo_reply_sequence(true, bytes);
    (void)tavrolin::app::iperf3::out_of_order_in_text(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
