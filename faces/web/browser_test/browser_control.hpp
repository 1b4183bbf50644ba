#pragma once
// The control connection of one browser run, shared by the two units that speak Beast.

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>

#include "app/client/test_lock.hpp"
#include "faces/web/browser_test/browser_test_server.hpp"

namespace tavrolin::app::shell {

using BrowserRequest = boost::beast::http::request<boost::beast::http::buffer_body>;

// Accepts the WebSocket upgrade in `request` and runs the test over it while holding `lock`.
// Returns when the connection is over; the caller closes the socket. `stage` tells admission that
// the connection waits until its run starts, and is part of a running test from then on.
boost::asio::awaitable<void> run_browser_control(BrowserTestHost& host, boost::asio::ip::tcp::socket& socket,
                                                 const BrowserRequest& request, TestLock lock,
                                                 std::function<void(core::ConnectionStage)> stage);

}  // namespace tavrolin::app::shell
