/*
 * Judges a requested test from its parameters alone and supplies the figures that follow from
 * them. The checks run in a fixed order and the first to fail decides the error, so a request
 * wrong in two ways reports just the earlier one. A block length of zero means the protocol's
 * default, here and in the session's send budget alike, because both ask the same helper.
 */
#include "app/iperf3/parameter_check.hpp"

#include <fmt/format.h>

namespace tavrolin::app::iperf3 {

std::optional<Refusal> refusal_for(const TestParameters& parameters) {
    if (parameters.authentication) return Refusal{ERROR_AUTHENTICATION, "authentication is not supported"};
    if (parameters.protocol == Protocol::Sctp) return Refusal{ERROR_NO_SCTP, "SCTP is not supported"};
    if (parameters.fq_rate) return Refusal{ERROR_NOT_IMPLEMENTED, "--fq-rate is not supported"};
    if (parameters.reverse && parameters.bidirectional)
        return Refusal{ERROR_REVERSE_BIDIR, "reverse and bidirectional at once"};
    if (parameters.parallel < 1 || parameters.parallel > MAX_STREAMS)
        return Refusal{ERROR_STREAM_COUNT, fmt::format("{} parallel streams (1 to {})", parameters.parallel, MAX_STREAMS)};
    if (parameters.time_secs > MAX_TIME_SECS)
        return Refusal{ERROR_DURATION, fmt::format("a {} s test (at most {} s)", parameters.time_secs, MAX_TIME_SECS)};
    if (parameters.omit_secs > MAX_OMIT_SECS)
        return Refusal{ERROR_OMIT, fmt::format("{} s omitted (at most {} s)", parameters.omit_secs, MAX_OMIT_SECS)};
    if (parameters.window > MAX_WINDOW)
        return Refusal{ERROR_BUFFER_SIZE, fmt::format("a window of {} bytes (at most {})", parameters.window, MAX_WINDOW)};
    const auto block = block_length_of(parameters);
    if (parameters.protocol == Protocol::Udp) {
        // The lower limit depends on the counter width, since each datagram must at least hold its
        // header. A zero length has already become 1460 here.
        if (block < datagram_header_size(parameters.udp_counters_64bit) || block > MAX_UDP_BLOCK)
            return Refusal{ERROR_UDP_BLOCK_SIZE, fmt::format("UDP datagrams of {} bytes", block)};
    } else if (block > MAX_TCP_BLOCK) {
        return Refusal{ERROR_BLOCK_SIZE, fmt::format("blocks of {} bytes (at most {})", block, MAX_TCP_BLOCK)};
    }
    return std::nullopt;
}

std::uint64_t block_length_of(const TestParameters& parameters) {
    if (parameters.block_length) return parameters.block_length;
    return parameters.protocol == Protocol::Udp ? DEFAULT_UDP_BLOCK : DEFAULT_TCP_BLOCK;
}

std::uint32_t stream_count_of(const TestParameters& parameters) {
    // The stream limit applies before doubling: 128 parallel streams in both directions pass the
    // check and give 256 here.
    return parameters.bidirectional ? 2 * parameters.parallel : parameters.parallel;
}

}  // namespace tavrolin::app::iperf3
