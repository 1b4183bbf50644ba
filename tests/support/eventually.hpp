#pragma once
// Waits for something another thread or process brings about. The limit only ends a test that
// would otherwise hang: a busy machine may take long, and waiting longer never fails a sound run.

#include <chrono>
#include <thread>

namespace tavrolin::testing {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace tavrolin::testing
