#include "core/log.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace tavrolin {
namespace {

spdlog::color_mode color_mode_from(const char* style) {
    const std::string_view text = style ? style : "auto";
    if (text == "always") return spdlog::color_mode::always;
    if (text == "never") return spdlog::color_mode::never;
    return spdlog::color_mode::automatic;
}

std::shared_ptr<spdlog::sinks::stderr_color_sink_mt>& shared_sink() {
    static auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    return sink;
}

std::mutex& creation_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void init_logging() {
    const char* filter = std::getenv("TAVROLIN_LOG");
    spdlog::cfg::helpers::load_levels(filter && *filter ? filter : "info");
    auto& sink = shared_sink();
    sink->set_color_mode(color_mode_from(std::getenv("TAVROLIN_LOG_STYLE")));
    // Set through the registry: it re-applies the formatter to loggers that exist already and
    // hands it to every logger created later (a sink-level pattern would be overwritten).
    spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %n: %v", spdlog::pattern_time_type::utc);
}

void quiet_logging_unless_configured() {
    const char* filter = std::getenv("TAVROLIN_LOG");
    if (filter && *filter) return;
    spdlog::set_level(spdlog::level::warn);
}

std::shared_ptr<spdlog::logger> module_logger(const std::string& module) {
    std::lock_guard lock(creation_mutex());
    if (auto existing = spdlog::get(module)) return existing;
    auto logger = std::make_shared<spdlog::logger>(module, shared_sink());
    spdlog::initialize_logger(logger);  // applies the level configured for this name
    return logger;
}

}  // namespace tavrolin
