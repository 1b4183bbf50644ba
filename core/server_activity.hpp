#pragma once
// What the test server has served, readable from other threads while it runs: the UPLOAD and
// DOWNLOAD exchanges and their bytes, and how many of them are under way right now. A machine that
// is serving a transfer must not start a measurement of its own, and a monitoring scrape reports
// the totals.

#include <atomic>
#include <cstdint>

namespace tavrolin::core {

struct DirectionTraffic {
    std::atomic<std::uint64_t> exchanges{0};
    std::atomic<std::uint64_t> bytes{0};
};

struct ServerActivity {
    DirectionTraffic upload;    // peers sending to this machine
    DirectionTraffic download;  // this machine sending to peers
    std::atomic<std::uint32_t> transfers_running{0};

    bool transferring() const { return transfers_running.load(std::memory_order_relaxed) > 0; }
};

// Counts one exchange in `traffic` and marks it running for as long as the guard lives.
class TransferInProgress {
public:
    TransferInProgress(ServerActivity* activity, DirectionTraffic ServerActivity::*direction)
        : activity_(activity), traffic_(activity ? &(activity->*direction) : nullptr) {
        if (!activity_) return;
        traffic_->exchanges.fetch_add(1, std::memory_order_relaxed);
        activity_->transfers_running.fetch_add(1, std::memory_order_relaxed);
    }
    ~TransferInProgress() {
        if (activity_) activity_->transfers_running.fetch_sub(1, std::memory_order_relaxed);
    }
    TransferInProgress(const TransferInProgress&) = delete;
    TransferInProgress& operator=(const TransferInProgress&) = delete;

    void moved(std::uint64_t bytes) {
        if (traffic_) traffic_->bytes.fetch_add(bytes, std::memory_order_relaxed);
    }

private:
    ServerActivity* activity_;
    DirectionTraffic* traffic_;
};

}  // namespace tavrolin::core
