/*
 * Runs the phases of a client test one after another and folds their outcomes into one TestResult.
 * Idle latency comes first, because it decides whether the TCP phases get an echo socket to
 * measure with under load, and whether the rpm figures are filled in at the end. Upload and
 * download have to succeed, and so does UDP when it was asked for: an error there is returned and
 * the result is dropped. A failed run of both directions at once only leaves a note. Later phases
 * are handed the summed elapsed time of the measured ones before them as their offset, so the
 * order of the calls matters.
 */
#include "app/iperf3/client_test.hpp"

#include <fmt/format.h>

#include "app/client/context_fields.hpp"
#include "app/client/icmp_echo.hpp"
#include "app/client/loaded_fields.hpp"
#include "app/client/speed_test.hpp"
#include "app/iperf3/client_session.hpp"
#include "app/records/timestamp.hpp"
#include "app/records/uuid.hpp"
#include "core/address_text.hpp"
#include "core/log.hpp"

namespace tavrolin::app::iperf3 {
namespace asio = boost::asio;

namespace {

spdlog::logger& log() {
    static auto logger = module_logger("iperf3");
    return *logger;
}

// Where the latency figures come from, and the echo socket when it is ICMP.
struct LatencyMeans {
    std::optional<IcmpEcho> echo;
    std::optional<LatencyStats> idle;  // measured before the phases; none with TCP's figures
};

// Fills both members or neither: if the socket cannot be opened or the measurement fails, the
// empty means go back and the reason is only logged. Callers can therefore test either member to
// learn which source is in use. The socket is moved into the result only after the measurement has
// finished with it.
asio::awaitable<LatencyMeans> measure_idle(AppHandle app, const std::string& ip, const ClientLimits& limits) {
    LatencyMeans means;
    auto echo = co_await open_icmp_echo(ip);
    if (!echo) {
        log().info("Latency from TCP's round trips: {}", echo.error());
        co_return means;
    }
    auto idle = co_await run_icmp_latency(app, *echo, limits.ping);
    if (!idle) {
        log().info("Latency from TCP's round trips: {}", idle.error());
        co_return means;
    }
    means.echo.emplace(std::move(*echo));
    means.idle = *idle;
    co_return means;
}

// Before any payload the control connection's round trips are the idle path's: its smallest
// and its smoothed one are all TCP says, so there is no spread, loss or median to grade against.
LatencyStats idle_from_tcp(const std::optional<TcpInfoReading>& control) {
    // All zeros is also the answer when the control connection gave no reading.
    LatencyStats stats{0, 0, 0, 0, 0};
    if (!control) return stats;
    const double smoothed_ms = control->smoothed_rtt_us / 1000.0;
    // Readings are in microseconds. A smoothed 2500 and a minimum of 1800 give 1.8 ms minimum, 2.5
    // average and 2.5 maximum; without a minimum the smoothed value stands in for it.
    const double min_ms = control->min_rtt_us ? *control->min_rtt_us / 1000.0 : smoothed_ms;
    stats.min_ms = min_ms;
    stats.avg_ms = smoothed_ms;
    // Keeps the maximum from falling below the minimum when the smoothed value is the smaller of
    // the two.
    stats.max_ms = std::max(min_ms, smoothed_ms);
    return stats;
}

// What the server sent on its streams, as TCP at its end counted it: the retransmissions it
// reports, over the segments its bytes fill at this end's segment size.
std::optional<DirectionTcpFigures> server_sending_figures(const ClientPhaseOutcome& outcome) {
    std::uint64_t retransmitted = 0;
    std::uint64_t bytes = 0;
    bool known = false;
    for (const auto& stream : outcome.server.streams) {
        // The server's report can also list streams this client sent on, so only the ids known to
        // be sent by the server are summed.
        if (std::find(outcome.server_sent_ids.begin(), outcome.server_sent_ids.end(), stream.id) ==
            outcome.server_sent_ids.end())
            continue;
        bytes += stream.bytes;
        // A negative count means the server had no figure for this stream, so it must not be cast
        // to unsigned and added.
        if (stream.retransmits < 0) continue;
        retransmitted += static_cast<std::uint64_t>(stream.retransmits);
        known = true;
    }
    // With no count reported at all the answer is "unknown" rather than zero, which would read as
    // a transfer without retransmissions.
    if (!known) return std::nullopt;
    DirectionTcpFigures figures;
    figures.retransmitted_segments = retransmitted;
    if (outcome.receive_mss && *outcome.receive_mss > 0) {
        // Rounds up, since a last partly filled segment is still a segment: 1,000,000 bytes at
        // 1448 per segment give 691. Without a segment size the retransmissions are reported
        // alone, with no percentage.
        figures.data_segments_sent = (bytes + *outcome.receive_mss - 1) / *outcome.receive_mss;
        figures.retransmitted_pct = retransmitted_share_pct(retransmitted, figures.data_segments_sent);
    }
    return figures;
}

// Takes the server's view, because only the receiving end knows what arrived. Bytes, packets and
// losses are summed over the streams, while jitter is the worst stream's, as a sum would mean
// nothing.
void set_udp_fields(TestResult& result, const ClientPhaseOutcome& udp, std::uint64_t rate_bps, double seconds) {
    std::uint64_t bytes = 0;
    std::int64_t packets = 0, lost = 0;
    double jitter_s = 0;
    for (const auto& stream : udp.server.streams) {
        bytes += stream.bytes;
        packets += stream.packets;
        lost += stream.errors;
        jitter_s = std::max(jitter_s, stream.jitter);
    }
    result.udp_rate_mbps = static_cast<double>(rate_bps) / 1e6;
    result.udp_mbps = mbps(bytes, seconds);
    // The server counts the datagrams it expected from their sequence numbers, lost ones included.
    if (packets > 0) result.udp_loss_pct = static_cast<double>(lost) / static_cast<double>(packets) * 100.0;
    // The server reports jitter in seconds: 0.00025 becomes 0.25 ms.
    result.udp_jitter_ms = jitter_s * 1000.0;
    if (udp.server.server_output_text) result.udp_out_of_order = out_of_order_in_text(*udp.server.server_output_text);
}

}  // namespace

asio::awaitable<Result<TestResult>> run_iperf3_phases(AppHandle app, const TestRequest& request) {
    const ClientLimits limits;
    // The request is used by reference across every suspension, so the caller has to keep it alive
    // until this coroutine has finished.
    const auto& ip = request.target_ip;
    const auto port = request.target_port;
    const auto duration = request.duration_secs;
    // Clamped once, so the phases and the stored `parallel_streams` agree.
    const std::uint32_t streams = clamp_streams(request.streams);
    log().info("Starting test -> iperf3 server {} for {}s per direction, {} parallel stream(s)",
               core::host_port_text(ip, port), duration, streams);

    emit_quietly(app.events, EVENT_TEST_PHASE, Json("latency"));
    auto means = co_await measure_idle(app, ip, limits);
    // Points into `means`, which lives in this coroutine's frame and must stay unmoved while
    // phases run. Null tells them there is no echo socket.
    const LoadedSource loaded{means.echo ? &*means.echo : nullptr};

    // The two flags choose the direction: both off is upload, the first on is download, the second
    // on is both at once.
    ClientPhase upload_phase{"upload", Protocol::Tcp, false, false, streams, duration};
    auto upload = co_await run_client_phase(app, ip, port, upload_phase, loaded, limits);
    if (!upload) co_return fail(upload.error());
    const auto offset_ms = upload->elapsed_ms;
    ClientPhase download_phase{"download", Protocol::Tcp, true, false, streams, duration, 0, offset_ms};
    auto download = co_await run_client_phase(app, ip, port, download_phase, loaded, limits);
    if (!download) co_return fail(download.error());

    TestResult result;
    // Empty when not asked for, an error when it failed, an outcome when it was measured; the note
    // further down is written only in the second case.
    std::optional<Result<ClientPhaseOutcome>> both;
    auto next_offset_ms = offset_ms + download->elapsed_ms;
    if (request.both) {
        ClientPhase both_phase{"both", Protocol::Tcp, false, true, streams, duration, 0, next_offset_ms};
        both.emplace(co_await run_client_phase(app, ip, port, both_phase, loaded, limits));
        // A failed phase adds no time, so the next offset then still stands at the end of the
        // download.
        if (*both) next_offset_ms += (*both)->elapsed_ms;
        else log().warn("Both directions at once not measured: {}", both->error());
    }
    if (request.udp_rate_bps > 0) {
        // One stream whatever the request says, and no echo source, so this phase yields no
        // latency under load.
        ClientPhase udp_phase{"udp", Protocol::Udp, false, false, 1, duration, request.udp_rate_bps, next_offset_ms};
        auto udp = co_await run_client_phase(app, ip, port, udp_phase, LoadedSource{}, limits);
        if (!udp) co_return fail(udp.error());
        set_udp_fields(result, *udp, request.udp_rate_bps, static_cast<double>(clock_seconds(duration).count()));
    }

    // The fallback uses the upload's control connection because upload is the first phase, before
    // which no payload has crossed the path.
    const auto latency = means.idle ? *means.idle : idle_from_tcp(upload->control_idle);
    result.id = new_uuid_v4();
    result.timestamp = current_utc_timestamp();
    result.remote_name = request.remote_name;
    result.remote_ip = ip;
    result.upload_mbps = upload->sent ? upload->sent->mbps : 0;
    result.download_mbps = download->received ? download->received->mbps : 0;
    result.duration_secs = duration;
    result.latency_min_ms = latency.min_ms;
    result.latency_avg_ms = latency.avg_ms;
    result.latency_max_ms = latency.max_ms;
    result.latency_jitter_ms = latency.jitter_ms;
    result.latency_loss_pct = latency.loss_pct;
    result.parallel_streams = streams;
    result.peer_kind = std::string(PEER_KIND_IPERF3);
    result.latency_source = std::string(means.idle ? LATENCY_SOURCE_ICMP : LATENCY_SOURCE_TCP_INFO);
    set_loaded_figures(upload->loaded, result.upload_loaded_samples, result.upload_loaded_p50_ms,
                       result.upload_loaded_p90_ms, result.upload_loaded_p99_ms, result.upload_loaded_loss_pct);
    set_loaded_figures(download->loaded, result.download_loaded_samples, result.download_loaded_p50_ms,
                       result.download_loaded_p90_ms, result.download_loaded_p99_ms, result.download_loaded_loss_pct);

    TestContext context;
    context.family = address_family(ip);
    // Retransmissions are known to the sending end: for upload that is this machine's kernel, for
    // download the server's report.
    if (!upload->sender_readings.empty()) context.upload = combine_tcp_readings(upload->sender_readings);
    context.download = server_sending_figures(*download);
    set_context_fields(result, context);

    // Stays null unless that phase was measured. It points into `both`, which outlives its last
    // use below.
    const LoadedFigures* both_loaded = nullptr;
    if (both && *both) {
        result.both_upload_mbps = (*both)->sent ? (*both)->sent->mbps : 0;
        result.both_download_mbps = (*both)->received ? (*both)->received->mbps : 0;
        set_loaded_figures((*both)->loaded, result.both_loaded_samples, result.both_loaded_p50_ms,
                           result.both_loaded_p90_ms, result.both_loaded_p99_ms, result.both_loaded_loss_pct);
        both_loaded = figures_of((*both)->loaded);
    } else if (both) {
        result.both_note = fmt::format("Both directions at once not measured: {}", both->error());
    }
    if (means.idle) {
        // Echoes are round trips like pings: the idle median grades the load and RPM follows.
        result.latency_median_ms = latency.median_ms;
        if (upload->loaded) result.upload_rpm = upload->loaded->rpm;
        if (download->loaded) result.download_rpm = download->loaded->rpm;
        if (both_loaded) result.both_rpm = both_loaded->rpm;
        set_rpm_figures(result, latency, {figures_of(upload->loaded), figures_of(download->loaded), both_loaded});
    }
    co_return result;
}

}  // namespace tavrolin::app::iperf3
