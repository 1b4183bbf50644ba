#pragma once
// Tavrolin as an iperf3 server: any iperf3 client (3.7 and newer) can test this machine on TCP
// and UDP port 5201, one test at a time, sharing the machine with every other test it runs or
// serves. The whole server runs on one executor: a test's streams share a core, as they do in
// iperf3's own server, and nothing of a test needs a lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "app/iperf3/iperf3_counters.hpp"
#include "core/admission.hpp"
#include "core/result.hpp"

namespace tavrolin::app::iperf3 {

struct Iperf3Listeners {
    boost::asio::ip::tcp::acceptor tcp4;
    std::optional<boost::asio::ip::tcp::acceptor> tcp6;
    std::optional<boost::asio::ip::udp::socket> udp4;
    std::optional<boost::asio::ip::udp::socket> udp6;
};

// Binds TCP on 0.0.0.0 and [::], UDP on both where it can. The error (the port is taken, say)
// is the IPv4 TCP bind's; without UDP the server still answers TCP tests, and `udp_error` says why.
struct BoundListeners {
    Iperf3Listeners listeners;
    std::optional<std::string> udp_error;
};
Result<BoundListeners> bind_iperf3_listeners(const boost::asio::any_io_executor& executor, std::uint16_t port);

// A hold on the machine for one test; empty when the machine is busy with another.
using MachineHold = std::shared_ptr<void>;

struct Iperf3ServerSetup {
    std::shared_ptr<core::Admission> admission;  // the one every listener of this machine shares
    // Takes the machine for one test: called as a client arrives, kept until its test ends.
    std::function<MachineHold()> take_machine;
    // Whether to answer at all (the user's switch); unset: always. A client that arrives while
    // it is off is closed without a word.
    std::function<bool()> answering;
    Iperf3Counters* counters = nullptr;  // must outlive the server
    // Every wait on a client: for its cookie, parameters, streams, data, results.
    std::chrono::steady_clock::duration stall_limit = std::chrono::seconds(10);
};

// Serves until cancelled, on the listeners' executor.
boost::asio::awaitable<void> serve_iperf3(Iperf3Listeners listeners, Iperf3ServerSetup setup);

}  // namespace tavrolin::app::iperf3
