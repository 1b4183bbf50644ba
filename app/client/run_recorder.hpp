#pragma once
// Keeps what a run's live chart is drawn from while passing every event on unchanged, so the
// stored run can draw the same chart later without the phases knowing about the history.

#include <mutex>

#include "app/history/run_samples.hpp"
#include "app/records/events.hpp"

namespace tavrolin::app {

class RunRecorder final : public EventSink {
public:
    explicit RunRecorder(EventSink& forward_to) : forward_to_(forward_to) {}

    void emit(std::string_view name, const Json& payload) override;

    RunSamples samples() const;

private:
    EventSink& forward_to_;
    mutable std::mutex mutex_;
    RunSamples samples_;
};

}  // namespace tavrolin::app
