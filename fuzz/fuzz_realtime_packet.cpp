// What one copy reads from another for the real-time probe: datagrams on UDP 15201 (either end),
// the REALTIME and DONE lines as the server reads them, the REALTIME and FIGURES replies as the
// client reads them; and the log of whatever parsed, summarized as a receiver would.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/realtime/realtime_lines.hpp"
#include "app/realtime/realtime_packet.hpp"
#include "app/realtime/stream_figures.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrolin::app;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)parse_realtime_packet(bytes);
    // The input cut into header-sized datagrams: a receiver's log of them.
    std::vector<ArrivedPacket> log;
    for (std::size_t at = 0; at + REALTIME_HEADER_SIZE <= size; at += REALTIME_HEADER_SIZE)
        if (const auto packet = parse_realtime_packet(bytes.subspan(at, REALTIME_HEADER_SIZE)))
            log.push_back({packet->sequence, packet->sent_us, static_cast<std::int64_t>(at)});
    (void)summarize_stream(log, log.empty() ? 0 : log.front().sequence);

    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)parse_realtime_request(line);
    (void)parse_realtime_reply(line);
    if (const auto sent = parse_done_request(line)) (void)done_request(*sent);
    if (const auto periods = parse_figures_reply(line)) (void)figures_reply(*periods);
    return 0;
}
