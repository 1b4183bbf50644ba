#include "app/lib/runtime.hpp"

#include <algorithm>

namespace tavrolin::app {

Runtime::Runtime(unsigned threads) : work_(boost::asio::make_work_guard(io_)) {
    const unsigned count = threads ? threads : std::max(2u, std::thread::hardware_concurrency());
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    work_.reset();
    io_.stop();
    threads_.clear();  // joins
    blocking_.stop();
    blocking_.join();
}

}  // namespace tavrolin::app
