/*
 * Turns a stopped session into figures and text. The session's streams become one result each, in
 * the same order, and the text functions later pair results with streams by index to learn their
 * direction. Rates everywhere use one measured time, so the session's start, omit and stop times
 * must be final before any of this is called.
 */
#include "app/iperf3/session_results.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tavrolin::app::iperf3 {
namespace {

double measured_secs(const TestSession& session) {
    // A start at 0 s, an omit end at 2 s and a stop at 12 s give 10 s. Without omitted seconds the
    // start is the later time; a stop inside them gives zero, not a negative time.
    const auto from = std::max(session.omit_end, session.started);
    if (session.stopped <= from) return 0;
    return std::chrono::duration<double>(session.stopped - from).count();
}

// Zero seconds give a rate of zero in place of a division by zero. 125,000,000 bytes in 1 s are
// 1000 Mbit/s.
double mbits_per_sec(std::uint64_t bytes, double secs) { return secs > 0 ? bytes * 8 / secs / 1e6 : 0; }

bool is_udp(const TestSession& session) { return session.parameters.protocol == Protocol::Udp; }

StreamResult stream_result(const TestSession& session, const DataStream& stream, double secs) {
    StreamResult result;
    result.id = stream.id;
    result.end_time = secs;
    if (stream.sends) {
        // Bytes of the omitted seconds are already left out, as the session counts those
        // separately.
        result.bytes = stream.bytes;
        result.retransmits = stream.retransmits;
        if (is_udp(session)) result.packets = static_cast<std::int64_t>(stream.datagrams_sent);
        return result;
    }
    if (!is_udp(session)) {
        result.bytes = stream.bytes;
        return result;
    }
    // The received counts run on through the omitted seconds, so the snapshot taken at their end
    // is subtracted. Without a snapshot the whole count stands.
    const auto measured = stream.at_omit_end ? counts_since(stream.received, *stream.at_omit_end) : stream.received;
    result.bytes = measured.bytes;
    result.jitter = measured.jitter;
    result.errors = static_cast<std::int64_t>(measured.lost);
    // The highest sequence number stands for the datagrams sent, lost ones included, which makes
    // it the right base for the loss percentage.
    result.packets = static_cast<std::int64_t>(measured.highest_sequence);
    result.out_of_order = static_cast<std::int64_t>(measured.out_of_order);
    return result;
}

struct DirectionSums {
    std::uint64_t bytes = 0;
    std::int64_t lost = 0;
    std::int64_t packets = 0;
    std::int64_t out_of_order = 0;
    double jitter_sum = 0;
    std::size_t streams = 0;
};

// The client's sending streams (upload) and this side's (download).
std::pair<DirectionSums, DirectionSums> sums_of(const TestSession& session, const TestResults& results) {
    DirectionSums upload, download;
    // Stopping at the shorter list keeps both index lookups in range.
    for (std::size_t i = 0; i < results.streams.size() && i < session.streams.size(); ++i) {
        const auto& result = results.streams[i];
        // Directions are named from the client's side: what this side sends is the client's
        // download.
        auto& sums = session.streams[i]->sends ? download : upload;
        sums.bytes += result.bytes;
        sums.lost += result.errors;
        sums.packets += result.packets;
        sums.out_of_order += result.out_of_order.value_or(0);
        sums.jitter_sum += result.jitter;
        ++sums.streams;
    }
    return {upload, download};
}

std::string direction_text(std::string_view name, const DirectionSums& sums, double secs, bool udp, bool received) {
    auto text = fmt::format("{} {:.1f} Mbit/s", name, mbits_per_sec(sums.bytes, secs));
    if (udp && received && sums.streams > 0) {
        // 5 lost of 1000 give 0.50 %; the test for zero packets avoids dividing by zero. Jitter is
        // averaged over the streams and turned from seconds into milliseconds, so 0.0002 and
        // 0.0004 print as 0.300 ms.
        const double loss = sums.packets > 0 ? 100.0 * sums.lost / sums.packets : 0;
        text += fmt::format(" ({} of {} datagrams lost, {:.2f} %, jitter {:.3f} ms, {} out of order)", sums.lost,
                            sums.packets, loss, sums.jitter_sum / sums.streams * 1000, sums.out_of_order);
    }
    return text;
}

}  // namespace

TestResults server_results(const TestSession& session, const CpuShare& cpu) {
    TestResults results;
    results.cpu_util_total = cpu.total;
    results.cpu_util_user = cpu.user;
    results.cpu_util_system = cpu.system;
    const bool sends = std::any_of(session.streams.begin(), session.streams.end(), [](const auto& s) { return s->sends; });
    const bool has_retransmits = std::any_of(session.streams.begin(), session.streams.end(),
                                             [](const auto& s) { return s->sends && s->retransmits >= 0; });
    // -1 when no stream here sends, 1 when a sending stream has a retransmit count, 0 when none
    // has. A count of zero is still a count; a negative one means there is none.
    results.sender_has_retransmits = !sends ? -1 : has_retransmits ? 1 : 0;
    const double secs = measured_secs(session);
    for (const auto& stream : session.streams) results.streams.push_back(stream_result(session, *stream, secs));
    return results;
}

std::string rates_text(const TestSession& session, const TestResults& results) {
    const auto [upload, download] = sums_of(session, results);
    const double secs = measured_secs(session);
    const bool udp = is_udp(session);
    std::string text;
    // Loss and jitter are known only where datagrams arrive, so the upload shows them and the
    // download gives just its rate.
    if (upload.streams > 0) text = direction_text("upload", upload, secs, udp, true);
    if (download.streams > 0) text += (text.empty() ? "" : ", ") + direction_text("download", download, secs, udp, false);
    return text;
}

std::string server_output_text(const TestSession& session, const TestResults& results) {
    const double secs = measured_secs(session);
    std::string text = fmt::format("Tavrolin served a {} test from {}\n", is_udp(session) ? "UDP" : "TCP",
                                   session.client.to_string());
    for (std::size_t i = 0; i < results.streams.size() && i < session.streams.size(); ++i) {
        const auto& result = results.streams[i];
        text += fmt::format("[{:>3}] 0.00-{:.2f} sec  {} bytes  {:.1f} Mbit/s  {}\n", result.id, secs, result.bytes,
                            mbits_per_sec(result.bytes, secs), session.streams[i]->sends ? "sender" : "receiver");
    }
    text += rates_text(session, results) + "\n";
    return text;
}

}  // namespace tavrolin::app::iperf3
