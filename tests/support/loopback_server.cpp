#include "tests/support/loopback_server.hpp"

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace tavrolin::testing {

LoopbackServer::LoopbackServer(core::ServerLimits limits) : runtime_(2) {
    auto listener = core::bind_listener(runtime_.executor(), 0);
    if (!listener) throw std::runtime_error("cannot bind a test server: " + listener.error());
    port_ = listener->local_endpoint().port();
    boost::asio::co_spawn(runtime_.executor(), core::serve(std::move(*listener), runtime_.lanes(), limits), boost::asio::detached);
}

LoopbackServer::~LoopbackServer() { runtime_.stop(); }

}  // namespace tavrolin::testing
