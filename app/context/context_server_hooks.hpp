#pragma once
// The test server's answers to LINK and SENDER, and its record of the DOWNLOAD streams it sends.

#include <memory>

#include "app/context/sent_streams.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::app {

// `hooks` with the LINK and SENDER answers and the DOWNLOAD record added; what it had stays.
core::ServerHooks context_server_hooks(std::shared_ptr<SentStreams> sent_streams, core::ServerHooks hooks = {});

}  // namespace tavrolin::app
