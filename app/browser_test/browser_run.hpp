#pragma once
// The one browser run this computer serves at a time, shared between its control connection,
// which drives it, and the download and upload requests, which find it by its id.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrolin::app {

enum class BrowserPhase { Waiting, Latency, Download, Upload, Finished };

struct BrowserRun {
    explicit BrowserRun(std::string run_id) : id(std::move(run_id)) {}
    const std::string id;
    std::atomic<BrowserPhase> phase{BrowserPhase::Waiting};
    std::atomic<std::uint64_t> download_sent{0};     // payload bytes the downloads sent
    std::atomic<std::uint64_t> upload_received{0};   // body bytes received during the upload phase

    bool in(BrowserPhase wanted) const { return phase.load(std::memory_order_acquire) == wanted; }
};

// What the metrics count: finished runs and their bytes by direction.
struct BrowserTestCounters {
    std::atomic<std::uint64_t> runs{0};
    std::atomic<std::uint64_t> download_bytes{0};
    std::atomic<std::uint64_t> upload_bytes{0};
};

class BrowserRuns {
public:
    // The run with this id while it is the current one.
    std::shared_ptr<BrowserRun> find(std::string_view id) const;
    void open(std::shared_ptr<BrowserRun> run);
    // Forgets `run` when it is still the current one.
    void close(const BrowserRun& run);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<BrowserRun> current_;
};

}  // namespace tavrolin::app
