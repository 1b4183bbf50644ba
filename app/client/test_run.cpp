#include "app/client/test_run.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <vector>

#include <fmt/format.h>

#include "app/lib/await_callback.hpp"
#include "app/client/both_phase.hpp"
#include "app/client/speed_test.hpp"
#include "app/client/latency.hpp"
#include "app/client/loaded_probe.hpp"
#include "app/client/loaded_fields.hpp"
#include "app/client/context_fields.hpp"
#include "app/client/foreign_peer.hpp"
#include "app/iperf3/client_test.hpp"
#include "app/client/peer_context.hpp"
#include "app/client/run_recorder.hpp"
#include "app/history/storage.hpp"
#include "app/realtime/realtime_probe.hpp"
#include "app/realtime/realtime_summary.hpp"
#include "app/client/test_lock.hpp"
#include "app/records/rpm.hpp"
#include "app/records/timestamp.hpp"
#include "app/records/uuid.hpp"
#include "core/address_text.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"

namespace tavrolin::app {
namespace {

// The both phase's figures, or the note of why it did not run.
void set_both_figures(TestResult& result, const std::optional<UnderLoad<Result<BothPhaseResult>>>& both) {
    if (!both) return;
    if (!both->phase) {
        result.both_note = fmt::format("Both directions at once not measured: {}", both->phase.error());
        return;
    }
    result.both_upload_mbps = both->phase->upload.mbps;
    result.both_download_mbps = both->phase->download.mbps;
    set_loaded_figures(both->loaded, result.both_loaded_samples, result.both_loaded_p50_ms,
                       result.both_loaded_p90_ms, result.both_loaded_p99_ms, result.both_loaded_loss_pct);
}

std::optional<double> loaded_round_trip(const std::optional<LoadedFigures>& loaded) {
    return loaded ? loaded->p50_ms : std::nullopt;
}

// Ends the probe however the test ends; after its figures were asked for, this does nothing more.
struct RealtimeStopper {
    std::shared_ptr<RealtimeProbe> probe;
    ~RealtimeStopper() { stop_realtime(probe); }
};

// The real-time probe's idle period: it streams alone on the quiet link for a few seconds.
boost::asio::awaitable<void> run_idle_realtime(const std::shared_ptr<RealtimeProbe>& realtime) {
    if (!realtime) co_return;
    run_realtime_period(realtime, RealtimePeriod::Idle);
    boost::asio::steady_timer idle(co_await boost::asio::this_coro::executor, REALTIME_IDLE_PERIOD);
    co_await idle.async_wait(tuple_awaitable);
    pause_realtime(realtime);
}

// The probe's figures into the result, and one event per period for those who follow the run.
void finish_realtime_fields(TestResult& result, EventSink& events, const std::optional<RealtimeOutcome>& outcome,
                            const PeriodRoundTrips& round_trips) {
    if (!outcome) return;
    set_realtime_fields(result, *outcome, round_trips);
    if (!result.realtime_periods) return;
    const auto periods = Json::parse(*result.realtime_periods, nullptr, false);
    if (!periods.is_object()) return;
    for (const auto& [period, figures] : periods.items()) {
        Json payload = figures;
        payload["period"] = period;
        emit_quietly(events, EVENT_TEST_REALTIME, payload);
    }
}

TestResult assemble_result(const TestRequest& request, std::uint32_t streams, const LatencyStats& latency,
                           const PhaseUnderLoad& upload_run, const PhaseUnderLoad& download_run,
                           const std::optional<UnderLoad<Result<BothPhaseResult>>>& both_run,
                           const TestContext& context) {
    const auto& upload = *upload_run.phase;
    const auto& download = *download_run.phase;
    TestResult result;
    result.id = new_uuid_v4();
    result.timestamp = current_utc_timestamp();
    result.remote_name = request.remote_name;
    result.remote_ip = request.target_ip;
    result.upload_mbps = upload.mbps;
    result.download_mbps = download.mbps;
    result.duration_secs = request.duration_secs;
    result.latency_min_ms = latency.min_ms;
    result.latency_avg_ms = latency.avg_ms;
    result.latency_max_ms = latency.max_ms;
    result.latency_jitter_ms = latency.jitter_ms;
    result.latency_loss_pct = latency.loss_pct;
    result.parallel_streams = streams;
    result.latency_median_ms = latency.median_ms;
    set_loaded_figures(upload_run.loaded, result.upload_loaded_samples, result.upload_loaded_p50_ms,
                       result.upload_loaded_p90_ms, result.upload_loaded_p99_ms, result.upload_loaded_loss_pct);
    set_loaded_figures(download_run.loaded, result.download_loaded_samples, result.download_loaded_p50_ms,
                       result.download_loaded_p90_ms, result.download_loaded_p99_ms,
                       result.download_loaded_loss_pct);
    set_context_fields(result, context);
    set_both_figures(result, both_run);
    const auto* both_loaded = both_run && both_run->phase ? figures_of(both_run->loaded) : nullptr;
    if (upload_run.loaded) result.upload_rpm = upload_run.loaded->rpm;
    if (download_run.loaded) result.download_rpm = download_run.loaded->rpm;
    if (both_loaded) result.both_rpm = both_loaded->rpm;
    set_rpm_figures(result, latency, {figures_of(upload_run.loaded), figures_of(download_run.loaded), both_loaded});
    return result;
}

// A phase that loads the link, with whatever measures beside it while it runs: the place where
// every such probe is started, and stopped when the phase ends. Today that is the loaded-latency
// probe, when the request wants one.
template <class Outcome>
boost::asio::awaitable<UnderLoad<Outcome>> run_loaded_phase(AppHandle app, const TestRequest& request,
                                                            std::string phase_name, std::uint64_t elapsed_offset_ms,
                                                            boost::asio::awaitable<Outcome> phase) {
    if (!request.loaded_probe) {
        // Named, not a co_await inside the braces: g++ 12 destroys such temporaries twice.
        auto outcome = co_await std::move(phase);
        co_return UnderLoad<Outcome>{std::move(outcome), std::nullopt};
    }
    LoadedProbeRun run{std::move(phase_name), request.target_ip, request.target_port, request.duration_secs,
                       elapsed_offset_ms, {}};
    co_return co_await run_under_probe(app, std::move(run), std::move(phase));
}

// The links' counters again and the download's sending figures, once the phases are over. A peer
// that did not answer LINK at the start is an older copy and is not asked again.
boost::asio::awaitable<void> finish_context(TestContext& context, const LinkEnds& start, const std::string& ip,
                                            std::uint16_t port, std::vector<std::uint16_t> download_ports) {
    if (context.local.start) context.local.end_counters = read_link_counters(context.local.start->device);
    if (!start.peer) co_return;
    if (const auto peer_end = co_await ask_peer_link(ip, port)) context.peer.end_counters = peer_end->counters;
    context.download = co_await ask_sender_figures(ip, port, std::move(download_ports));
}

// Only a result that is stored is returned.
boost::asio::awaitable<Result<TestResult>> keep_in_history(AppHandle app, std::string db_path, TestResult result,
                                                           const RunRecorder& recorder) {
    auto store = [db_path, result, samples = recorder.samples()] { return save_result(db_path, result, samples); };
    auto saved = co_await on_blocking_pool(app.runtime.blocking(), std::move(store));
    if (!saved) co_return fail(saved.error());
    co_return result;
}

}  // namespace

Result<void> check_test_duration(std::uint64_t duration_secs) {
    if (duration_secs < 1 || duration_secs > MAX_TEST_DURATION_SECS) return fail(DURATION_OUT_OF_RANGE);
    return ok();
}

boost::asio::awaitable<Result<TestResult>> run_test(AppHandle caller, TestRequest request) {
    // Every event still reaches the caller; the recorder keeps the chart's samples for the history.
    RunRecorder recorder(caller.events);
    AppHandle app{caller.state, recorder, caller.runtime};
    static auto logger = module_logger("commands");
    if (auto duration_ok = check_test_duration(request.duration_secs); !duration_ok)
        co_return fail(duration_ok.error());
    // The history keeps one text per address, so earlier results of a peer are found however
    // its address was typed.
    auto canonical_ip = core::canonical_peer_address(request.target_ip);
    if (!canonical_ip) co_return fail(canonical_ip.error());
    request.target_ip = std::move(*canonical_ip);
    const auto db_path = app.state.db_path.copy();
    // Held by this frame until the test ends, whichever way: an answer, an error, or the frame
    // destroyed when the program shuts down mid-test.
    auto take_lock = [db_path] { return take_test_lock(db_path); };
    const auto lock = co_await on_blocking_pool(app.runtime.blocking(), std::move(take_lock));
    if (!lock) co_return fail(lock.error());

    if (request.iperf3) {
        auto result = co_await iperf3::run_iperf3_phases(app, request);
        if (!result) co_return fail(result.error());
        co_return co_await keep_in_history(app, db_path, std::move(*result), recorder);
    }
    if (auto foreign = co_await check_foreign_peer(request.target_ip, request.target_port)) co_return fail(*foreign);

    const auto& ip = request.target_ip;
    const auto port = request.target_port;
    const auto duration = request.duration_secs;
    const std::uint32_t streams = clamp_streams(request.streams);
    logger->info("Starting test -> {} for {}s per direction, {} parallel stream(s)", core::host_port_text(ip, port),
                 duration, streams);

    // Both ends' links as the test begins; their error counters are read again at its end.
    const auto link_start = co_await ask_link_ends(ip, port);
    TestContext context;
    context.local.start = link_start.local;
    context.peer.start = link_start.peer;
    context.family = address_family(ip);

    emit_quietly(app.events, EVENT_TEST_PHASE, Json("latency"));
    auto latency = co_await run_latency_test(app, ip, port);
    if (!latency) co_return fail(latency.error());

    const auto profile = realtime_profile_named(request.realtime_profile).value_or(CALL_PROFILE);
    const auto realtime = co_await open_realtime_probe(app.runtime.latency_lane(), ip, port, profile);
    const RealtimeStopper stop_realtime_at_end{realtime};
    co_await run_idle_realtime(realtime);

    emit_quietly(app.events, EVENT_TEST_PHASE, Json("upload"));
    run_realtime_period(realtime, RealtimePeriod::Upload);
    auto uploading = run_upload_test(app, ip, port, duration, streams);
    auto upload = co_await run_loaded_phase(app, request, "upload", 0, std::move(uploading));
    pause_realtime(realtime);
    if (!upload.phase) co_return fail(upload.phase.error());
    logger->info("Upload complete: {:.2f} Mbps", upload.phase->mbps);

    // Download samples continue the upload's time axis.
    emit_quietly(app.events, EVENT_TEST_PHASE, Json("download"));
    const auto offset_ms = upload.phase->elapsed_ms;
    auto downloading = run_download_test(app, ip, port, duration, streams, offset_ms);
    run_realtime_period(realtime, RealtimePeriod::Download);
    auto download = co_await run_loaded_phase(app, request, "download", offset_ms, std::move(downloading));
    pause_realtime(realtime);
    if (!download.phase) co_return fail(download.phase.error());
    logger->info("Download complete: {:.2f} Mbps", download.phase->mbps);

    std::optional<UnderLoad<Result<BothPhaseResult>>> both;
    if (request.both) {
        emit_quietly(app.events, EVENT_TEST_PHASE, Json(BOTH_PHASE));
        const auto both_offset_ms = offset_ms + download.phase->elapsed_ms;
        auto together = run_both_test(app, ip, port, duration, streams, both_offset_ms);
        run_realtime_period(realtime, RealtimePeriod::Both);
        both = co_await run_loaded_phase(app, request, BOTH_PHASE, both_offset_ms, std::move(together));
        pause_realtime(realtime);
        if (!both->phase)
            logger->warn("Both directions at once not measured: {}", both->phase.error());
        else
            logger->info("Both directions at once complete: {:.2f} Mbps up, {:.2f} Mbps down",
                         both->phase->upload.mbps, both->phase->download.mbps);
    }

    const auto realtime_outcome = co_await finish_realtime(realtime);
    context.upload = upload.phase->sender_tcp;
    co_await finish_context(context, link_start, ip, port, download.phase->stream_ports);
    auto result = assemble_result(request, streams, *latency, upload, download, both, context);
    const PeriodRoundTrips round_trips{latency->median_ms, loaded_round_trip(upload.loaded),
                                       loaded_round_trip(download.loaded),
                                       both && both->phase ? loaded_round_trip(both->loaded) : std::nullopt};
    finish_realtime_fields(result, app.events, realtime_outcome, round_trips);
    co_return co_await keep_in_history(app, db_path, std::move(result), recorder);
}

}  // namespace tavrolin::app
