#pragma once
// One named logger per module, all writing to one shared stderr sink. The filter comes from
// TAVROLIN_LOG ("info" when unset, e.g. "info,discovery=debug"), the colours from
// TAVROLIN_LOG_STYLE ("auto", "always" or "never").

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace tavrolin {

// Reads the environment and configures levels and colours; call once at program start, before
// any module asks for its logger, so the per-module levels apply to every logger.
void init_logging();

// While a progress bar or a stream of records owns the terminal, info lines would tear it: when
// TAVROLIN_LOG is not set, only warnings and errors are logged from here on. A filter the user
// set is obeyed as it is.
void quiet_logging_unless_configured();

// The logger of one module ("server", "client", "discovery", …), created on first use.
std::shared_ptr<spdlog::logger> module_logger(const std::string& module);

}  // namespace tavrolin
