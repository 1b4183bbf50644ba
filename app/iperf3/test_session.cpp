/*
 * Keeps a test's streams and byte totals. The parameters must be set before streams are added,
 * because a stream's direction follows from them and its position. Moved bytes then feed both the
 * stream's result and the shared send budget.
 */
#include "app/iperf3/test_session.hpp"

#include <algorithm>

#include "app/iperf3/parameter_check.hpp"

namespace tavrolin::app::iperf3 {

std::uint32_t TestSession::expected_streams() const { return stream_count_of(parameters); }

DataStream* TestSession::udp_stream_from(const boost::asio::ip::udp::endpoint& from) const {
    const auto found = std::find_if(streams.begin(), streams.end(),
                                    [&from](const auto& stream) { return stream->udp && stream->peer == from; });
    return found == streams.end() ? nullptr : found->get();
}

DataStream& TestSession::add_stream() {
    auto stream = std::make_unique<DataStream>();
    const auto index = streams.size();
    // The ids run 1, 3, 4, 5, skipping 2 as iperf3 itself does.
    stream->id = index == 0 ? 1 : static_cast<std::int64_t>(index) + 2;
    // With 2 parallel streams in both directions, the first two receive and the next two send.
    stream->sends = parameters.reverse || (parameters.bidirectional && index >= parameters.parallel);
    streams.push_back(std::move(stream));
    return *streams.back();
}

std::optional<std::uint64_t> TestSession::send_budget_left() const {
    std::uint64_t budget = 0;
    if (parameters.num_bytes)
        budget = parameters.num_bytes;
    else if (parameters.block_count)
        budget = parameters.block_count * block_length_of(parameters);
    else
        return std::nullopt;
    // All sending streams draw on one budget, omitted seconds included. The comparison keeps the
    // unsigned subtraction from wrapping once it is overspent.
    return budget > sent_total ? budget - sent_total : 0;
}

void TestSession::moved(DataStream& stream, std::uint64_t bytes, Clock::time_point now) {
    last_progress = now;
    if (now < omit_end)
        stream.omitted_bytes += bytes;
    else
        stream.bytes += bytes;
    if (stream.sends) sent_total += bytes;
    if (counters) (stream.sends ? counters->download_bytes : counters->upload_bytes).fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace tavrolin::app::iperf3
