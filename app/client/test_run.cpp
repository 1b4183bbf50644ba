#include "app/client/test_run.hpp"

#include <exception>
#include <vector>

#include <fmt/format.h>

#include "app/lib/await_callback.hpp"
#include "app/client/both_phase.hpp"
#include "app/client/speed_test.hpp"
#include "app/client/latency.hpp"
#include "app/client/loaded_probe.hpp"
#include "app/client/context_fields.hpp"
#include "app/client/peer_context.hpp"
#include "app/client/run_recorder.hpp"
#include "app/history/storage.hpp"
#include "app/client/test_lock.hpp"
#include "app/records/rpm.hpp"
#include "app/records/timestamp.hpp"
#include "app/records/uuid.hpp"
#include "core/address_text.hpp"
#include "core/log.hpp"

namespace tavrolin::app {
namespace {

void set_loaded_figures(const std::optional<LoadedFigures>& figures, std::optional<std::uint32_t>& samples,
                        std::optional<double>& p50, std::optional<double>& p90, std::optional<double>& p99,
                        std::optional<double>& loss) {
    if (!figures) return;
    samples = figures->samples;
    p50 = figures->p50_ms;
    p90 = figures->p90_ms;
    p99 = figures->p99_ms;
    loss = figures->loss_pct;
}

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

// Each loaded phase's responsiveness, and one figure over the round trips of all of them.
void set_rpm_figures(TestResult& result, const LatencyStats& latency, const std::vector<const LoadedFigures*>& loaded) {
    result.rpm_idle = latency.rpm;
    std::vector<double> all_round_trips;
    for (const auto* figures : loaded)
        if (figures) all_round_trips.insert(all_round_trips.end(), figures->round_trips_ms.begin(), figures->round_trips_ms.end());
    result.rpm_loaded = rpm_of(all_round_trips);
    result.rpm_method = std::string(RPM_METHOD);
}

const LoadedFigures* figures_of(const std::optional<LoadedFigures>& loaded) { return loaded ? &*loaded : nullptr; }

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

    emit_quietly(app.events, EVENT_TEST_PHASE, Json("upload"));
    auto uploading = run_upload_test(app, ip, port, duration, streams);
    auto upload = co_await run_loaded_phase(app, request, "upload", 0, std::move(uploading));
    if (!upload.phase) co_return fail(upload.phase.error());
    logger->info("Upload complete: {:.2f} Mbps", upload.phase->mbps);

    // Download samples continue the upload's time axis.
    emit_quietly(app.events, EVENT_TEST_PHASE, Json("download"));
    const auto offset_ms = upload.phase->elapsed_ms;
    auto downloading = run_download_test(app, ip, port, duration, streams, offset_ms);
    auto download = co_await run_loaded_phase(app, request, "download", offset_ms, std::move(downloading));
    if (!download.phase) co_return fail(download.phase.error());
    logger->info("Download complete: {:.2f} Mbps", download.phase->mbps);

    std::optional<UnderLoad<Result<BothPhaseResult>>> both;
    if (request.both) {
        emit_quietly(app.events, EVENT_TEST_PHASE, Json(BOTH_PHASE));
        const auto both_offset_ms = offset_ms + download.phase->elapsed_ms;
        auto together = run_both_test(app, ip, port, duration, streams, both_offset_ms);
        both = co_await run_loaded_phase(app, request, BOTH_PHASE, both_offset_ms, std::move(together));
        if (!both->phase)
            logger->warn("Both directions at once not measured: {}", both->phase.error());
        else
            logger->info("Both directions at once complete: {:.2f} Mbps up, {:.2f} Mbps down",
                         both->phase->upload.mbps, both->phase->download.mbps);
    }

    context.upload = upload.phase->sender_tcp;
    co_await finish_context(context, link_start, ip, port, download.phase->stream_ports);
    auto result = assemble_result(request, streams, *latency, upload, download, both, context);
    auto store = [db_path, result, samples = recorder.samples()] { return save_result(db_path, result, samples); };
    auto saved = co_await on_blocking_pool(app.runtime.blocking(), std::move(store));
    if (!saved) co_return fail(saved.error());
    co_return result;
}

}  // namespace tavrolin::app
