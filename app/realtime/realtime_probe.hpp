#pragma once
// The client's side of the real-time probe: one REALTIME session per test, a datagram stream to
// the peer at the profile's rate while a period runs, and a log of the peer's stream coming back.
// A peer that does not answer REALTIME within 2 s (an older copy: it closes, or says nothing) gets
// no probe, and the test goes on without one.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/realtime/realtime_packet.hpp"
#include "app/realtime/stream_figures.hpp"

namespace tavrolin::app {

struct PeriodStreams {
    StreamFigures upload;    // this end's stream as the peer received it
    StreamFigures download;  // the peer's stream as this end received it
    bool operator==(const PeriodStreams&) const = default;
};

// Per period; empty for a period that did not run.
struct RealtimeOutcome {
    std::string profile;
    std::array<std::optional<PeriodStreams>, REALTIME_PERIOD_COUNT> periods;
};

class RealtimeProbe;

// The probe's session with the peer, its streams on `lane`, paused; nothing for an older peer or
// when the session could not be set up.
boost::asio::awaitable<std::shared_ptr<RealtimeProbe>> open_realtime_probe(boost::asio::any_io_executor lane,
                                                                           std::string ip, std::uint16_t port,
                                                                           RealtimeProfile profile);

// Sends for `period` from now on, until paused; safe from any executor.
void run_realtime_period(const std::shared_ptr<RealtimeProbe>& probe, RealtimePeriod period);
void pause_realtime(const std::shared_ptr<RealtimeProbe>& probe);

// Ends the streams and the session without asking for figures (a test that failed on the way);
// safe from any executor, and harmless after finish_realtime.
void stop_realtime(const std::shared_ptr<RealtimeProbe>& probe);

// Stops the streams, asks the peer for what it received and closes the session; nothing when the
// peer did not answer.
boost::asio::awaitable<std::optional<RealtimeOutcome>> finish_realtime(std::shared_ptr<RealtimeProbe> probe);

}  // namespace tavrolin::app
