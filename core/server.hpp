#pragma once
// The test server every copy runs: one coroutine per accepted connection, one protocol command
// per connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/admission.hpp"
#include "core/io_lanes.hpp"
#include "core/result.hpp"
#include "core/server_activity.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::core {

// Bounds that keep a hostile or vanished peer from holding resources for ever; none of them cuts a
// legitimate exchange short (an upload that keeps sending may last as long as it likes).
struct ServerLimits {
    std::size_t max_line_bytes = 8192;
    std::chrono::steady_clock::duration idle_limit = std::chrono::seconds(60);
    std::size_t max_connections = 256;
    std::size_t max_connections_per_address = 64;  // see AdmissionLimits
    std::uint64_t max_download_secs = 86400;
};

inline constexpr int LISTEN_BACKLOG = 128;

// Opens, binds and listens on `endpoint` with address reuse, so a restart finds its port free at
// once; an IPv6 endpoint takes IPv6 only. The error is the system's text of the step that failed.
Result<boost::asio::ip::tcp::acceptor> bind_listener(const boost::asio::any_io_executor& executor,
                                                     const boost::asio::ip::tcp::endpoint& endpoint,
                                                     int backlog = LISTEN_BACKLOG);

// Binds 0.0.0.0:port, the test server's address.
Result<boost::asio::ip::tcp::acceptor> bind_listener(const boost::asio::any_io_executor& executor,
                                                     std::uint16_t port);

// The connection limits of `limits` as one admission, for sharing among every listener of this
// machine (each listener otherwise makes its own).
std::shared_ptr<Admission> make_admission(const ServerLimits& limits);

// Binds 0.0.0.0:port and [::]:port and serves both, each connection on one of `lanes`; returns
// only with the IPv4 bind error. Without IPv6 on the machine it serves IPv4 alone and says so.
// When `activity` is given, UPLOAD and DOWNLOAD exchanges are counted there; it must outlive the server.
// `hooks` may take connections that are not the line protocol's and add what the application
// knows (see ServerHooks); whatever they refer to must outlive the server too. `admission` is the
// one shared with other listeners; without it the server makes its own from `limits`.
boost::asio::awaitable<Result<void>> start_server(std::uint16_t port, IoLanes& lanes, ServerLimits limits = {},
                                                  ServerActivity* activity = nullptr, ServerHooks hooks = {},
                                                  std::shared_ptr<Admission> admission = nullptr);

// The accept loop, spreading connections over `lanes`; returns only when cancelled.
boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor listener, IoLanes& lanes, ServerLimits limits = {},
                                   ServerActivity* activity = nullptr, ServerHooks hooks = {},
                                   std::shared_ptr<Admission> admission = nullptr);

// Both accept loops under one connection limit; returns only when cancelled.
boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor ipv4_listener,
                                   boost::asio::ip::tcp::acceptor ipv6_listener, IoLanes& lanes,
                                   ServerLimits limits = {}, ServerActivity* activity = nullptr,
                                   ServerHooks hooks = {}, std::shared_ptr<Admission> admission = nullptr);

// Serves one accepted connection.
boost::asio::awaitable<Result<void>> handle_connection(boost::asio::ip::tcp::socket stream,
                                                       ServerLimits limits = {}, ServerHooks hooks = {});

}  // namespace tavrolin::core
