/*
 * Copies what is known about the two links and the two TCP directions of a test into the flat
 * optional fields of a TestResult. Tables of member pointers say which fields belong to which end
 * or direction, so set_link and set_tcp each hold the copying rules once and are run with two
 * tables. set_context_fields drives them and also derives the link ceiling from both ends
 * together. Figures that are absent are left or written as null, never as zero.
 */
#include "app/client/context_fields.hpp"

#include <array>

#include <boost/asio/ip/address.hpp>

namespace tavrolin::app {
namespace {

// Where one end's figures go in the record.
struct LinkMembers {
    std::optional<std::string> TestResult::*kind;
    std::optional<double> TestResult::*mbps;
    std::optional<std::int64_t> TestResult::*mtu;
    std::optional<std::string> TestResult::*duplex;
    std::optional<double> TestResult::*common_mbps;
    std::optional<double> TestResult::*supported_mbps;
    std::optional<std::int64_t> TestResult::*crc_errors;
    std::optional<std::int64_t> TestResult::*collisions;
    std::optional<std::int64_t> TestResult::*carrier_changes;
    std::optional<std::int64_t> TestResult::*wifi_freq_mhz;
    std::optional<std::int64_t> TestResult::*wifi_width_mhz;
    std::optional<std::int64_t> TestResult::*wifi_signal_dbm;
    std::optional<double> TestResult::*wifi_tx_mbps;
    std::optional<double> TestResult::*wifi_rx_mbps;
};

// The entries have to follow the order of LinkMembers. Neighbours such as crc_errors and
// collisions have the same type, so swapping them would still compile and fill the wrong fields.
constexpr LinkMembers LOCAL_LINK{
    &TestResult::local_link_kind,        &TestResult::local_link_mbps,        &TestResult::local_link_mtu,
    &TestResult::local_link_duplex,      &TestResult::local_link_common_mbps, &TestResult::local_link_supported_mbps,
    &TestResult::local_link_crc_errors,  &TestResult::local_link_collisions,  &TestResult::local_link_carrier_changes,
    &TestResult::local_wifi_freq_mhz,    &TestResult::local_wifi_width_mhz,   &TestResult::local_wifi_signal_dbm,
    &TestResult::local_wifi_tx_mbps,     &TestResult::local_wifi_rx_mbps,
};

// The same order for the peer's fields. A member added to LinkMembers needs an entry in both
// tables: a missing last entry becomes a null member pointer, and set_link must not write through
// one.
constexpr LinkMembers PEER_LINK{
    &TestResult::peer_link_kind,        &TestResult::peer_link_mbps,        &TestResult::peer_link_mtu,
    &TestResult::peer_link_duplex,      &TestResult::peer_link_common_mbps, &TestResult::peer_link_supported_mbps,
    &TestResult::peer_link_crc_errors,  &TestResult::peer_link_collisions,  &TestResult::peer_link_carrier_changes,
    &TestResult::peer_wifi_freq_mhz,    &TestResult::peer_wifi_width_mhz,   &TestResult::peer_wifi_signal_dbm,
    &TestResult::peer_wifi_tx_mbps,     &TestResult::peer_wifi_rx_mbps,
};

// The record's fields for one sending direction. All five have the same type, so only the order in
// the two tables below ties a figure to its field.
struct TcpMembers {
    std::optional<double> TestResult::*retrans_pct;
    std::optional<double> TestResult::*rtt_ms;
    std::optional<double> TestResult::*min_rtt_ms;
    std::optional<double> TestResult::*rwnd_limited_pct;
    std::optional<double> TestResult::*sndbuf_limited_pct;
};

constexpr TcpMembers UPLOAD_TCP{&TestResult::upload_retrans_pct, &TestResult::upload_rtt_ms,
                                &TestResult::upload_min_rtt_ms, &TestResult::upload_rwnd_limited_pct,
                                &TestResult::upload_sndbuf_limited_pct};
constexpr TcpMembers DOWNLOAD_TCP{&TestResult::download_retrans_pct, &TestResult::download_rtt_ms,
                                  &TestResult::download_min_rtt_ms, &TestResult::download_rwnd_limited_pct,
                                  &TestResult::download_sndbuf_limited_pct};

// Converts a present figure to the record's signed 64-bit type and keeps an absent one absent. A
// present 0 stays 0, so "no collisions" remains distinct from "not known".
template <class Number>
std::optional<std::int64_t> whole(std::optional<Number> value) {
    return value ? std::optional(static_cast<std::int64_t>(*value)) : std::nullopt;
}

// The counterpart for fields recorded as double: a present 1000 becomes 1000.0, and nothing stays
// nothing.
template <class Number>
std::optional<double> real(std::optional<Number> value) {
    return value ? std::optional(static_cast<double>(*value)) : std::nullopt;
}

// Everything hangs on the start snapshot. Without it nothing is written, even if end counters are
// there, because a change needs both readings.
void set_link(TestResult& result, const LinkMembers& to, const LinkOverTest& link) {
    if (!link.start) return;
    const auto& snapshot = *link.start;
    result.*to.kind = std::string(link_kind_name(snapshot.kind));
    result.*to.mbps = link_mbps(snapshot);
    result.*to.mtu = whole(snapshot.mtu);
    // An unknown duplex leaves the field as it was, instead of recording a word for "unknown".
    if (snapshot.duplex != Duplex::unknown) result.*to.duplex = std::string(duplex_name(snapshot.duplex));
    result.*to.common_mbps = real(snapshot.modes.best_common_mbps);
    result.*to.supported_mbps = real(snapshot.modes.best_supported_mbps);
    // The record takes the change between the start and end readings, not the counters' own
    // values. Without an end reading these three fields are not touched.
    if (link.end_counters) {
        const auto change = counters_change(snapshot.counters, *link.end_counters);
        result.*to.crc_errors = whole(change.rx_crc_errors);
        result.*to.collisions = whole(change.collisions);
        result.*to.carrier_changes = whole(change.carrier_changes);
    }
    // Only a wireless snapshot writes the wifi fields, so for other links they keep the value they
    // had.
    if (snapshot.wireless) {
        const auto& [channel, station] = *snapshot.wireless;
        result.*to.wifi_freq_mhz = whole(channel.frequency_mhz);
        result.*to.wifi_width_mhz = whole(channel.width_mhz);
        result.*to.wifi_signal_dbm = whole(station.signal_dbm);
        result.*to.wifi_tx_mbps = station.tx_bitrate_mbps;
        result.*to.wifi_rx_mbps = station.rx_bitrate_mbps;
    }
}

// A share of the time TCP was busy sending; none when it never was or the kernel does not say.
std::optional<double> busy_share_pct(std::optional<std::uint64_t> part, std::optional<std::uint64_t> busy) {
    // The zero check keeps the division below from giving infinity or NaN, which would otherwise
    // land in the record as a figure.
    if (!part || !busy || *busy == 0) return std::nullopt;
    // For example, 250000 us limited out of 1000000 us busy gives 25.0.
    return 100.0 * static_cast<double>(*part) / static_cast<double>(*busy);
}

// Without figures for a direction, none of its five fields is written.
void set_tcp(TestResult& result, const TcpMembers& to, const std::optional<DirectionTcpFigures>& figures) {
    if (!figures) return;
    result.*to.retrans_pct = figures->retransmitted_pct;
    result.*to.rtt_ms = figures->smoothed_rtt_ms;
    result.*to.min_rtt_ms = figures->min_rtt_ms;
    // Both shares are taken of the same busy time, so they can be compared with each other.
    result.*to.rwnd_limited_pct = busy_share_pct(figures->receive_window_limited_us, figures->busy_us);
    result.*to.sndbuf_limited_pct = busy_share_pct(figures->send_buffer_limited_us, figures->busy_us);
}

// An end without a start snapshot still yields a LinkEnd, a default one, so the ceiling is
// computed over two entries in every case.
LinkEnd link_end(const LinkOverTest& link) {
    if (!link.start) return {};
    return {link_mbps(*link.start), link.start->mtu};
}

}  // namespace

// Expects a fresh `result`: fields skipped for lack of data keep their earlier values, so filling
// a used record again could mix two tests. The ceiling is the exception, as it is assigned on
// every call.
void set_context_fields(TestResult& result, const TestContext& context) {
    set_link(result, LOCAL_LINK, context.local);
    set_link(result, PEER_LINK, context.peer);
    const std::array ends{link_end(context.local), link_end(context.peer)};
    result.link_ceiling_mbps = path_ceiling_mbps(ends, context.family);
    set_tcp(result, UPLOAD_TCP, context.upload);
    set_tcp(result, DOWNLOAD_TCP, context.download);
}

IpFamily address_family(const std::string& address) {
    boost::system::error_code ec;
    const auto parsed = boost::asio::ip::make_address(address, ec);
    // The order of the tests matters. A text that does not parse settles on v4 first, and to_v6 is
    // reached only for an address that is not v4, since it throws for one that is.
    if (ec || parsed.is_v4() || parsed.to_v6().is_v4_mapped()) return IpFamily::v4;
    return IpFamily::v6;
}

}  // namespace tavrolin::app
