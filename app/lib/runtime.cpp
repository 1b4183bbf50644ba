#include "app/lib/runtime.hpp"

namespace tavrolin::app {

Runtime::Runtime(unsigned lanes) : lanes_(lanes, 1) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    // The blocking pool first: a job there may resume a coroutine on a lane.
    blocking_.stop();
    blocking_.join();
    lanes_.stop();
}

}  // namespace tavrolin::app
