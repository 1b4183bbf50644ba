#pragma once
// The test server's answers to LINK and SENDER, and its record of the DOWNLOAD streams it sends.

#include <memory>

#include "app/context/sent_streams.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::app {

core::ServerHooks context_server_hooks(std::shared_ptr<SentStreams> sent_streams);

}  // namespace tavrolin::app
