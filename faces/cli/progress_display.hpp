#pragma once
// Draws a running test's events in the terminal: a redrawn bar with the live figure when the
// output is a terminal, otherwise plain lines (at most one per second of each phase) that read
// well in a log file or a pipe.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "app/records/events.hpp"

namespace tavrolin::app {

class ProgressDisplay final : public EventSink {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ProgressDisplay(std::FILE* out, bool interactive, std::uint64_t duration_secs,
                    Clock clock = std::chrono::steady_clock::now);

    void emit(std::string_view name, const Json& payload) override;

    // Leaves the cursor on a fresh line once the test has ended.
    void finish();

private:
    void start_phase(std::string phase);
    void show_sample(double figure);
    void draw_bar(double seconds);
    void keep_last_bar();
    double done_fraction(double seconds) const;
    std::string position_text(double seconds) const;
    std::string figure_text() const;
    std::string status_text(double seconds) const;

    std::mutex mutex_;
    std::FILE* out_;
    bool interactive_;
    std::uint64_t duration_secs_;
    Clock clock_;
    std::string phase_;
    std::chrono::steady_clock::time_point phase_started_{};
    std::uint32_t pings_ = 0;
    double figure_ = 0;
    double both_upload_ = 0;    // the latest of each series while both directions run
    double both_download_ = 0;
    long last_plain_second_ = -1;
    std::string last_bar_;  // what the terminal shows, until the phase ends
};

}  // namespace tavrolin::app
