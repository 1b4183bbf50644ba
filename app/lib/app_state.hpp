#pragma once
// The backend's shared state. Each field has its own lock, held only to copy or update the value,
// never across network, database or dialog waits, and never together with the other.

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/records/records.hpp"

namespace tavrolin::app {

template <class T>
class Guarded {
public:
    T copy() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // Runs `change` on the value under the lock; keep it short and free of I/O.
    template <class F>
    decltype(auto) update(F&& change) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(change)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

struct AppState {
    Guarded<std::vector<Peer>> peers;   // written only by discovery
    Guarded<DiscoveryStatus> discovery; // written only by discovery
    Guarded<std::string> db_path;       // written once by the setup step
    std::atomic<bool> browser_test_enabled{true};  // other devices may test this computer from a browser
    std::atomic<bool> iperf3_enabled{true};        // iperf3 clients get answers on the iperf3 port
};

}  // namespace tavrolin::app
