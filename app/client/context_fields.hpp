#pragma once
// The record's fields of the links under a test and of TCP at each sending end, from what the two
// ends said at the test's start and end.

#include <optional>

#include "app/netif/link_ceiling.hpp"
#include "app/netif/link_snapshot.hpp"
#include "app/netif/tcp_figures.hpp"
#include "app/records/records.hpp"

namespace tavrolin::app {

// One end's link: its snapshot at the start and its counters at the end (none where unknown).
struct LinkOverTest {
    std::optional<LinkSnapshot> start;
    std::optional<LinkCounters> end_counters;
};

struct TestContext {
    LinkOverTest local;
    LinkOverTest peer;
    IpFamily family = IpFamily::v4;
    std::optional<DirectionTcpFigures> upload;    // sent by this end
    std::optional<DirectionTcpFigures> download;  // sent by the peer, as it told
};

// Fills every link, ceiling and TCP field of `result`; what the context lacks stays null.
void set_context_fields(TestResult& result, const TestContext& context);

// The family of the peer's address text (IPv4 also for names and IPv4-mapped addresses).
IpFamily address_family(const std::string& address);

}  // namespace tavrolin::app
