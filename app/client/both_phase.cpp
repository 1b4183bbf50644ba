#include "app/client/both_phase.hpp"

#include <algorithm>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/lib/run_on.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;

asio::awaitable<Result<BothPhaseResult>> run_both_test(AppHandle app, std::string ip, std::uint16_t port,
                                                       std::uint64_t duration_secs, std::uint32_t streams,
                                                       std::uint64_t elapsed_offset_ms) {
    const auto executor = co_await asio::this_coro::executor;
    // The peer begins a download's payload as it answers, so the uploads hold theirs until every
    // download is answered and both directions start together.
    auto start_gate = std::make_shared<StartGate>(clamp_streams(streams));
    // Each direction is the one-way phase itself, with its own reporter and its own series name.
    auto uploading = spawn_deferred(executor, run_upload_test(app, ip, port, duration_secs, streams,
                                                              BOTH_UPLOAD_SERIES, elapsed_offset_ms, start_gate));
    auto downloading = spawn_deferred(executor, run_download_test(app, ip, port, duration_secs, streams,
                                                                  elapsed_offset_ms, BOTH_DOWNLOAD_SERIES, start_gate));
    auto together = asio::experimental::make_parallel_group(std::move(uploading), std::move(downloading));
    auto [order, upload_fault, upload, download_fault, download] =
        co_await together.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    if (upload_fault) std::rethrow_exception(upload_fault);
    if (download_fault) std::rethrow_exception(download_fault);
    if (!*upload) co_return fail(upload->error());
    if (!*download) co_return fail(download->error());
    const auto elapsed_ms = std::max((*upload)->elapsed_ms, (*download)->elapsed_ms);
    co_return BothPhaseResult{std::move(**upload), std::move(**download), elapsed_ms};
}

}  // namespace tavrolin::app
