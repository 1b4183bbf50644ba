/*
 * Turns phase and progress events into a redrawn bar or plain lines. A phase event resets the
 * counters and the start time; each numeric sample then updates them and is drawn through
 * status_text or its parts. emit and finish take the mutex and the private helpers rely on it
 * being held, so a helper must not lock again. finish has to be called after the last event, or
 * the final bar stays without its newline.
 */
#include "faces/cli/progress_display.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/client/latency.hpp"

namespace tavrolin::app {
namespace {

constexpr int BAR_WIDTH = 24;

std::string bar(double fraction) {
    // Half done gives 0.5 * 24 = 12 marks. The clamp matters when a phase overruns its time: more
    // than 24 marks would overwrite the closing bracket and run past the string.
    const int filled = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * BAR_WIDTH));
    std::string text(BAR_WIDTH + 2, '-');
    text.front() = '[';
    text.back() = ']';
    std::fill_n(text.begin() + 1, filled, '#');
    return text;
}

}  // namespace

ProgressDisplay::ProgressDisplay(std::FILE* out, bool interactive, std::uint64_t duration_secs, Clock clock)
    : out_(out), interactive_(interactive), duration_secs_(duration_secs), clock_(std::move(clock)) {}

void ProgressDisplay::emit(std::string_view name, const Json& payload) {
    std::lock_guard lock(mutex_);
    if (name == EVENT_TEST_PHASE && payload.is_string()) {
        start_phase(payload.get<std::string>());
    } else if (name == EVENT_TEST_PROGRESS && payload.is_object()) {
        const auto& figure = payload.value("current_mbps", Json());
        if (figure.is_number()) {
            // Both directions at once report two series; the line shows the latest of each.
            const auto series = payload.value("phase", Json());
            if (series == "both_upload") both_upload_ = figure.get<double>();
            else if (series == "both_download") both_download_ = figure.get<double>();
            show_sample(figure.get<double>());
        }
    }
    std::fflush(out_);
}

void ProgressDisplay::finish() {
    std::lock_guard lock(mutex_);
    keep_last_bar();
    std::fflush(out_);
}

void ProgressDisplay::keep_last_bar() {
    // Written again in full: a log line may have covered it since it was drawn.
    if (!last_bar_.empty()) fmt::print(out_, "\r\x1b[K{}\n", last_bar_);
    // Emptied so that a second call prints nothing; in plain mode it is never filled.
    last_bar_.clear();
}

void ProgressDisplay::draw_bar(double seconds) {
    // The cursor goes back to the line start, so a log line written meanwhile covers the bar
    // instead of being glued to its end; the next redraw comes on the line below.
    last_bar_ = status_text(seconds);
    fmt::print(out_, "\r\x1b[K{}\r", last_bar_);
}

void ProgressDisplay::start_phase(std::string phase) {
    // Comes before anything is drawn, since draw_bar replaces last_bar_.
    keep_last_bar();
    phase_ = std::move(phase);
    phase_started_ = clock_();
    pings_ = 0;
    figure_ = 0;
    both_upload_ = 0;
    both_download_ = 0;
    // Below zero, so that a sample in second 0 is still printed.
    last_plain_second_ = -1;
    if (interactive_) {
        draw_bar(0);
    } else {
        fmt::print(out_, "{}: started\n", phase_);
    }
}

void ProgressDisplay::show_sample(double figure) {
    const double seconds = std::chrono::duration<double>(clock_() - phase_started_).count();
    figure_ = figure;
    // Each latency sample counts as one ping, and the bar drawn next reads the count.
    if (phase_ == "latency") ++pings_;
    if (interactive_) {
        draw_bar(seconds);
        return;
    }
    const long second = static_cast<long>(seconds);
    // Of samples at 0.4, 0.9 and 2.1 s the first and last are printed: 0.9 falls in second 0 again
    // and is dropped.
    if (second <= last_plain_second_) return;
    last_plain_second_ = second;
    fmt::print(out_, "{}: {}  {}\n", phase_, position_text(seconds), figure_text());
}

double ProgressDisplay::done_fraction(double seconds) const {
    if (phase_ == "latency") return static_cast<double>(pings_) / PING_COUNT;
    // A duration of 0 shows a full bar instead of dividing by zero.
    return duration_secs_ > 0 ? seconds / static_cast<double>(duration_secs_) : 1.0;
}

std::string ProgressDisplay::position_text(double seconds) const {
    if (phase_ == "latency") return fmt::format("{:>2}/{} pings", pings_, PING_COUNT);
    return fmt::format("{:>4.1f}/{} s", seconds, duration_secs_);
}

std::string ProgressDisplay::figure_text() const {
    if (phase_ == "both") return fmt::format("up {:.2f} / down {:.2f} Mbps", both_upload_, both_download_);
    return fmt::format("{:.2f} {}", figure_, phase_ == "latency" ? "ms" : "Mbps");
}

std::string ProgressDisplay::status_text(double seconds) const {
    return fmt::format("{:<8} {} {}  {}", phase_, bar(done_fraction(seconds)), position_text(seconds), figure_text());
}

}  // namespace tavrolin::app
