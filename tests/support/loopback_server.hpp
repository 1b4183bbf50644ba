#pragma once
// The real test server on 127.0.0.1 (and, when asked, ::1 on the same port) and an ephemeral
// port, running on its own runtime for the life of the fixture; without hooks it is a copy that
// knows only the protocol's own commands.

#include <cstdint>

#include "app/lib/runtime.hpp"
#include "core/server.hpp"

namespace tavrolin::testing {

class LoopbackServer {
public:
    enum class Families { Ipv4, Ipv4AndIpv6 };
    explicit LoopbackServer(core::ServerLimits limits = {}, Families families = Families::Ipv4,
                            core::ServerHooks hooks = {});
    ~LoopbackServer();
    std::uint16_t port() const { return port_; }

private:
    app::Runtime runtime_;
    std::uint16_t port_ = 0;
};

}  // namespace tavrolin::testing
