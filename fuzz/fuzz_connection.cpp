// A whole server connection fed from a buffer: the input is what a peer sends before it closes
// its sending direction. Every exchange must end (the peer's end of stream, the clamped download)
// without crashing or growing without bound.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <spdlog/spdlog.h>

#include "core/log.hpp"
#include "core/server.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

struct Loopback {
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    Loopback() { tavrolin::module_logger("server")->set_level(spdlog::level::off); }
};

tavrolin::core::ServerLimits fuzz_limits() {
    tavrolin::core::ServerLimits limits;
    limits.idle_limit = std::chrono::milliseconds(200);
    limits.max_download_secs = 0;  // a download answers READY and ends
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Loopback loopback;
    tcp::socket client(loopback.io);
    client.connect(loopback.acceptor.local_endpoint());
    tcp::socket served = loopback.acceptor.accept();

    auto done = asio::co_spawn(loopback.io, tavrolin::core::handle_connection(std::move(served), fuzz_limits()),
                               asio::use_future);
    boost::system::error_code ec;
    asio::write(client, asio::buffer(data, size), ec);
    client.shutdown(tcp::socket::shutdown_send, ec);
    loopback.io.restart();
    std::string reply;
    // The server runs on this thread between reads.
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) loopback.io.run_one();
    asio::read(client, asio::dynamic_buffer(reply), ec);
    (void)done.get();
    return 0;
}
