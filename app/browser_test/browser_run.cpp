/*
 * Holds at most one run behind a mutex: opening replaces whatever was there, and lookups share
 * ownership, so a run already handed out outlives its closing.
 */
#include "app/browser_test/browser_run.hpp"

namespace tavrolin::app {

std::shared_ptr<BrowserRun> BrowserRuns::find(std::string_view id) const {
    std::lock_guard lock(mutex_);
    if (!current_ || id.empty() || current_->id != id) return nullptr;
    return current_;
}

void BrowserRuns::open(std::shared_ptr<BrowserRun> run) {
    std::lock_guard lock(mutex_);
    current_ = std::move(run);
}

void BrowserRuns::close(const BrowserRun& run) {
    std::lock_guard lock(mutex_);
    if (current_.get() == &run) current_.reset();
}

}  // namespace tavrolin::app
