/*
 * Binds a loopback listener on a port the system picks, optionally a second one on ::1, and spawns
 * the server detached on the fixture's own runtime, which the destructor stops.
 */
#include "tests/support/loopback_server.hpp"

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace tavrolin::testing {

LoopbackServer::LoopbackServer(core::ServerLimits limits, Families families, core::ServerHooks hooks) : runtime_(2) {
    namespace ip = boost::asio::ip;
    auto listener = core::bind_listener(runtime_.executor(), {ip::address_v4::loopback(), 0});
    if (!listener) throw std::runtime_error("cannot bind a test server: " + listener.error());
    // Asking for port 0 leaves the choice to the system, so the number has to be read here, before
    // the listener is moved into serve().
    port_ = listener->local_endpoint().port();
    if (families == Families::Ipv4) {
        boost::asio::co_spawn(runtime_.executor(), core::serve(std::move(*listener), runtime_.lanes(), limits, nullptr, std::move(hooks)),
                              boost::asio::detached);
        return;
    }
    // The fixture has one port() for both families, so ::1 must get the number IPv4 was given; if
    // it is taken there, the constructor throws.
    auto ipv6_listener = core::bind_listener(runtime_.executor(), {ip::address_v6::loopback(), port_});
    if (!ipv6_listener) throw std::runtime_error("cannot bind a test server on ::1: " + ipv6_listener.error());
    boost::asio::co_spawn(runtime_.executor(),
                          core::serve(std::move(*listener), std::move(*ipv6_listener), runtime_.lanes(), limits,
                                      nullptr, std::move(hooks)),
                          boost::asio::detached);
}

LoopbackServer::~LoopbackServer() { runtime_.stop(); }

}  // namespace tavrolin::testing
