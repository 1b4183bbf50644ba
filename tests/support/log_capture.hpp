/*
 * Adds a 256-entry ring-buffer sink to a module's own logger on construction, then removes it and
 * restores the earlier level on destruction. In between, what the module logs at debug or above
 * lands in the ring, and the query methods read it back as text. The logger's other sinks stay in
 * place.
 */
#pragma once
// Captures what one module logs while the capture lives, for asserting exact log lines.

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/log.hpp"

namespace tavrolin::testing {

class LogCapture {
public:
    explicit LogCapture(const std::string& module) : logger_(module_logger(module)) {
        sink_->set_pattern("%l %v");
        previous_level_ = logger_->level();
        logger_->set_level(spdlog::level::debug);
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        std::erase(sinks, std::static_pointer_cast<spdlog::sinks::sink>(sink_));
        logger_->set_level(previous_level_);
    }
    // Lines as "<level> <message>".
    std::vector<std::string> lines() const { return sink_->last_formatted(); }
    bool contains(const std::string& line) const {
        // An entry ends with the sink's line ending, so the text must be the whole entry or be
        // followed by a newline: "info Upload" does not match "info Upload complete".
        for (auto& l : lines())
            if (l.rfind(line, 0) == 0 && (l.size() == line.size() || l[line.size()] == '\n')) return true;
        return false;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    spdlog::level::level_enum previous_level_;
};

}  // namespace tavrolin::testing
