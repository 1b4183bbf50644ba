#include "core/io_lanes.hpp"

#include <algorithm>

namespace tavrolin::core {

IoLanes::IoLanes(unsigned at_most) {
    unsigned count = std::max(1u, std::thread::hardware_concurrency());
    if (at_most != 0) count = std::min(count, at_most);
    lanes_.reserve(count);
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        auto& lane = *lanes_.emplace_back(std::make_unique<Lane>());
        threads_.emplace_back([&lane] { lane.context.run(); });
    }
}

IoLanes::~IoLanes() {
    for (auto& lane : lanes_) {
        lane->work.reset();
        lane->context.stop();
    }
    threads_.clear();  // joins, before the contexts (and the connections they hold) go away
}

boost::asio::any_io_executor IoLanes::next() {
    auto& lane = *lanes_[next_];
    next_ = (next_ + 1) % lanes_.size();
    return lane.context.get_executor();
}

}  // namespace tavrolin::core
