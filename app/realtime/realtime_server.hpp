#pragma once
// The server's side of the real-time probe: the REALTIME session on its TCP connection, and the
// datagrams on UDP 15201. A datagram counts only when it carries the token of a session that is
// open, comes from that session's client address, and that address is running a test; anything
// else is dropped and counted. Each session's own stream goes back at the profile's rate, one
// timer per session, while its client is heard; all datagram work runs on one lane.

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/admission.hpp"
#include "core/result.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::app {

class RealtimeServer;

// Binds UDP `port` on IPv4 (and IPv6 when the machine has it) on `lane`.
Result<std::shared_ptr<RealtimeServer>> start_realtime_server(boost::asio::any_io_executor lane, std::uint16_t port,
                                                               std::shared_ptr<core::Admission> admission);

// `hooks` with REALTIME sessions added; the server must outlive the hooks' use.
core::ServerHooks realtime_server_hooks(std::shared_ptr<RealtimeServer> server, core::ServerHooks hooks);

// Datagrams dropped since the start: not ours, another token, another address, no test running.
std::uint64_t dropped_datagrams(const RealtimeServer& server);
// The UDP port bound (the one asked for, or the one the system chose for 0).
std::uint16_t realtime_port(const RealtimeServer& server);

}  // namespace tavrolin::app
