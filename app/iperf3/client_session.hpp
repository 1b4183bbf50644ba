#pragma once
// One test against an iperf3 server, as its own client runs it: the cookie, the parameters, the
// data connections, the measured time, then both sides' results. The live rate goes out as the
// progress samples of a Tavrolin peer's phases, so every face shows it the same way.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/client/client_limits.hpp"
#include "app/client/icmp_echo.hpp"
#include "app/client/loaded_figures.hpp"
#include "app/iperf3/wire.hpp"
#include "app/lib/app_handle.hpp"
#include "app/netif/tcp_figures.hpp"
#include "core/result.hpp"

namespace tavrolin::app::iperf3 {

struct ClientPhase {
    std::string phase;                 // "upload", "download", "both" or "udp"
    Protocol protocol = Protocol::Tcp;
    bool reverse = false;              // the server sends
    bool bidirectional = false;        // both send at once
    std::uint32_t streams = 1;         // per direction
    std::uint64_t duration_secs = 0;
    std::uint64_t udp_rate_bps = 0;    // the whole rate of a UDP phase, over its streams
    std::uint64_t elapsed_offset_ms = 0;
};

// How latency under load is taken beside the phase: echoes when there is an echo socket,
// otherwise TCP's smoothed round trip of the streams this end sends on.
struct LoadedSource {
    IcmpEcho* echo = nullptr;
};

struct DirectionTally {
    std::uint64_t bytes = 0;           // counted by this end over the measured time
    double mbps = 0;
};

struct ClientPhaseOutcome {
    std::optional<DirectionTally> sent;      // streams this end sent on
    std::optional<DirectionTally> received;  // streams this end received on
    std::vector<StreamTcpReadings> sender_readings;
    std::optional<std::uint32_t> receive_mss;  // of a stream this end received on
    TestResults server;                        // what the server counted
    std::vector<std::int64_t> server_sent_ids; // the ids of the streams the server sent on
    std::optional<TcpInfoReading> control_idle;  // the control connection before any payload
    std::optional<LoadedFigures> loaded;
    std::uint64_t elapsed_ms = 0;
};

// The server's refusal while it runs another test.
std::string busy_text(std::string_view host, std::uint16_t port);

// Runs one test; the phase's event is emitted when the server starts it. Errors: the busy
// refusal, "The iperf3 server at HOST:PORT refused the test (error N)", or the failed step.
boost::asio::awaitable<Result<ClientPhaseOutcome>> run_client_phase(AppHandle app, std::string ip,
                                                                    std::uint16_t port, ClientPhase phase,
                                                                    LoadedSource loaded, ClientLimits limits = {});

// The stream ids an iperf3 client gives its data connections in the order it opens them: 1,
// then 3 onwards.
std::int64_t stream_id(std::size_t index);

// The out-of-order datagrams a server's text output reports: its summary line comes last, after
// the intervals' own; 0 when no line speaks of any.
std::int64_t out_of_order_in_text(std::string_view text);

}  // namespace tavrolin::app::iperf3
