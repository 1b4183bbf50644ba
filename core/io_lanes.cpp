/*
 * Runs one io_context per thread and hands out their executors by index: shared lanes fill the
 * front of the vector and dedicated ones follow. Stopping ends all the threads before it destroys
 * what they left pending.
 */
#include "core/io_lanes.hpp"

#include <algorithm>

namespace tavrolin::core {

IoLanes::IoLanes(unsigned shared, unsigned dedicated) {
    shared_ = shared != 0 ? shared : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count = shared_ + dedicated;
    lanes_.reserve(count);
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto& lane = *lanes_.emplace_back(std::make_unique<Lane>());
        threads_.emplace_back([&lane] { lane.context.run(); });
    }
}

IoLanes::~IoLanes() { stop(); }

void IoLanes::stop() {
    for (auto& lane : lanes_) {
        lane->work.reset();
        lane->context.stop();
    }
    threads_.clear();  // joins
    for (auto& lane : lanes_) lane->context.shutdown();
}

boost::asio::any_io_executor IoLanes::next() {
    // With 4 shared lanes, tickets 0 to 5 give lanes 0, 1, 2, 3, 0, 1.
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed) % shared_;
    return lanes_[index]->context.get_executor();
}

boost::asio::any_io_executor IoLanes::dedicated(std::size_t index) {
    return lanes_[shared_ + index]->context.get_executor();
}

}  // namespace tavrolin::core
