#include "app/client/test_run.hpp"

#include <exception>

#include "app/lib/await_callback.hpp"
#include "app/client/speed_test.hpp"
#include "app/client/latency.hpp"
#include "app/history/storage.hpp"
#include "app/client/test_lock.hpp"
#include "app/records/timestamp.hpp"
#include "app/records/uuid.hpp"
#include "core/address_text.hpp"
#include "core/log.hpp"

namespace tavrolin::app {
namespace {

TestResult assemble_result(const TestRequest& request, std::uint32_t streams, const LatencyStats& latency,
                           const PhaseResult& upload, const PhaseResult& download) {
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
    return result;
}

}  // namespace

Result<void> check_test_duration(std::uint64_t duration_secs) {
    if (duration_secs < 1 || duration_secs > MAX_TEST_DURATION_SECS) return fail(DURATION_OUT_OF_RANGE);
    return ok();
}

boost::asio::awaitable<Result<TestResult>> run_test(AppHandle app, TestRequest request) {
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

    emit_quietly(app.events, EVENT_TEST_PHASE, Json("latency"));
    auto latency = co_await run_latency_test(app, ip, port);
    if (!latency) co_return fail(latency.error());

    emit_quietly(app.events, EVENT_TEST_PHASE, Json("upload"));
    auto upload = co_await run_upload_test(app, ip, port, duration, streams);
    if (!upload) co_return fail(upload.error());
    logger->info("Upload complete: {:.2f} Mbps", upload->mbps);

    // Download samples continue the upload's time axis.
    emit_quietly(app.events, EVENT_TEST_PHASE, Json("download"));
    auto download = co_await run_download_test(app, ip, port, duration, streams, upload->elapsed_ms);
    if (!download) co_return fail(download.error());
    logger->info("Download complete: {:.2f} Mbps", download->mbps);

    auto result = assemble_result(request, streams, *latency, *upload, *download);
    auto store = [db_path, result] { return save_result(db_path, result); };
    auto saved = co_await on_blocking_pool(app.runtime.blocking(), std::move(store));
    if (!saved) co_return fail(saved.error());
    co_return result;
}

}  // namespace tavrolin::app
