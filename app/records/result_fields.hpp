/*
 * Describes each field of a TestResult as data, so that code can loop over the fields without
 * naming them. A ResultField pairs a name and a column declaration with a ResultMember, which is
 * either a pointer to a member or a pointer to a function that computes the value. Callers walk
 * RESULT_FIELDS and hand each entry to with_field_value, to read any field, or to
 * with_stored_value, to read or fill only those kept in the table; is_stored answers the same
 * question without touching a record. Both visitors resolve the variant and pass the value to the
 * caller's function with its real type.
 */
#pragma once
// The fields of a stored test result, listed once. The history table's statements, the row
// reader and writer, the JSON record and the CSV export all walk this table in its order, so a
// new field is one line here plus its member in `TestResult`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/records/both_figures.hpp"
#include "app/records/load_grade.hpp"
#include "app/records/records.hpp"

namespace tavrolin::app {

// One alternative per kind of value a field can hold. A new kind added here makes every writer
// and reader that lacks an overload for it fail to compile, so none can forget it.
// A derived field is computed from the others whenever a result is read and is never stored.
using DerivedText = std::optional<std::string> (*)(const TestResult&);
using DerivedNumber = std::optional<double> (*)(const TestResult&);
using ResultMember = std::variant<std::string TestResult::*, double TestResult::*, std::uint64_t TestResult::*,
                                  std::uint32_t TestResult::*, std::optional<double> TestResult::*,
                                  std::optional<std::uint32_t> TestResult::*, std::optional<std::string> TestResult::*,
                                  std::optional<std::int64_t> TestResult::*, DerivedText, DerivedNumber>;

// Tells the two function pointer kinds from the pointers to members, at compile time, so the
// visitors below can choose between calling and dereferencing. It compares exact types: a
// reference or a const pointer type would not match, which is why the visitors take `member` by
// value. A further kind of derived function has to be added here and in is_stored.
template <class Member>
inline constexpr bool is_derived_member = std::is_same_v<Member, DerivedText> || std::is_same_v<Member, DerivedNumber>;

// The throughput of a direction as a share of the link's ceiling, in percent.
inline std::optional<double> upload_ceiling_pct(const TestResult& result) {
    // The presence test comes first because the ceiling may only be dereferenced when it is there.
    // A ceiling of zero or below, or NaN, gives nothing instead of a division that ends in
    // infinity or a meaningless figure. 470 Mbps over a ceiling of 940 gives 50.
    return result.link_ceiling_mbps && *result.link_ceiling_mbps > 0
               ? std::optional(result.upload_mbps / *result.link_ceiling_mbps * 100)
               : std::nullopt;
}
inline std::optional<double> download_ceiling_pct(const TestResult& result) {
    // Both directions are measured against the same single ceiling. The result is not capped, so a
    // rate above the ceiling shows as more than 100: 990 over 900 gives 110.
    return result.link_ceiling_mbps && *result.link_ceiling_mbps > 0
               ? std::optional(result.download_mbps / *result.link_ceiling_mbps * 100)
               : std::nullopt;
}

// One row of the table. It holds only views of string literals and a pointer, no value of a
// result, so the same row serves every record and can be a compile-time constant. A name handed in
// from elsewhere would have to outlive the row, as string_view does not own its text.
struct ResultField {
    std::string_view name;        // column name, JSON key and CSV header name alike
    // Which alternative this holds decides whether the field is stored; the other members have to
    // agree with it.
    ResultMember member;
    // Follows the member's type: NOT NULL for plain members, nullable for optional ones, where
    // NULL stands for an empty optional.
    std::string_view column;      // SQL declaration after the column name; empty when derived
    // A NOT NULL column with this set also carries a DEFAULT, because rows that already exist need
    // a value for the new column. The first seven columns have no default and are not added later.
    // Derived fields have false here, having no column to add.
    bool added_by_upgrade;        // absent from older tables: added in place on every start
};

// The array's size is deduced from its rows, so there is no count to keep up. The type of the
// pointer picks the alternative: &TestResult::id becomes a pointer to a string member,
// &upload_grade a DerivedText. Nothing checks a name against its member, so a copied row with only
// the name changed still compiles and reports the wrong figure. Column defaults are separate from
// the defaults in TestResult: parallel_streams is 1 in the column but 0 in a fresh record, and the
// 'tavrolin' texts repeat PEER_KIND_TAVROLIN and LATENCY_SOURCE_TAVROLIN by hand.
inline constexpr std::array RESULT_FIELDS{
    ResultField{"id", &TestResult::id, "TEXT PRIMARY KEY", false},
    ResultField{"timestamp", &TestResult::timestamp, "TEXT NOT NULL", false},
    ResultField{"remote_name", &TestResult::remote_name, "TEXT NOT NULL", false},
    ResultField{"remote_ip", &TestResult::remote_ip, "TEXT NOT NULL", false},
    ResultField{"upload_mbps", &TestResult::upload_mbps, "REAL NOT NULL", false},
    ResultField{"download_mbps", &TestResult::download_mbps, "REAL NOT NULL", false},
    ResultField{"duration_secs", &TestResult::duration_secs, "INTEGER NOT NULL", false},
    ResultField{"latency_min_ms", &TestResult::latency_min_ms, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"latency_avg_ms", &TestResult::latency_avg_ms, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"latency_max_ms", &TestResult::latency_max_ms, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"latency_jitter_ms", &TestResult::latency_jitter_ms, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"latency_loss_pct", &TestResult::latency_loss_pct, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"parallel_streams", &TestResult::parallel_streams, "INTEGER NOT NULL DEFAULT 1", true},
    ResultField{"latency_median_ms", &TestResult::latency_median_ms, "REAL", true},
    ResultField{"upload_loaded_samples", &TestResult::upload_loaded_samples, "INTEGER", true},
    ResultField{"upload_loaded_p50_ms", &TestResult::upload_loaded_p50_ms, "REAL", true},
    ResultField{"upload_loaded_p90_ms", &TestResult::upload_loaded_p90_ms, "REAL", true},
    ResultField{"upload_loaded_p99_ms", &TestResult::upload_loaded_p99_ms, "REAL", true},
    ResultField{"upload_loaded_loss_pct", &TestResult::upload_loaded_loss_pct, "REAL", true},
    ResultField{"upload_grade", &upload_grade, "", false},
    ResultField{"download_loaded_samples", &TestResult::download_loaded_samples, "INTEGER", true},
    ResultField{"download_loaded_p50_ms", &TestResult::download_loaded_p50_ms, "REAL", true},
    ResultField{"download_loaded_p90_ms", &TestResult::download_loaded_p90_ms, "REAL", true},
    ResultField{"download_loaded_p99_ms", &TestResult::download_loaded_p99_ms, "REAL", true},
    ResultField{"download_loaded_loss_pct", &TestResult::download_loaded_loss_pct, "REAL", true},
    ResultField{"download_grade", &download_grade, "", false},
    ResultField{"load_grade", &load_grade, "", false},
    ResultField{"local_link_kind", &TestResult::local_link_kind, "TEXT", true},
    ResultField{"local_link_mbps", &TestResult::local_link_mbps, "REAL", true},
    ResultField{"peer_link_kind", &TestResult::peer_link_kind, "TEXT", true},
    ResultField{"peer_link_mbps", &TestResult::peer_link_mbps, "REAL", true},
    ResultField{"link_ceiling_mbps", &TestResult::link_ceiling_mbps, "REAL", true},
    ResultField{"upload_retrans_pct", &TestResult::upload_retrans_pct, "REAL", true},
    ResultField{"download_retrans_pct", &TestResult::download_retrans_pct, "REAL", true},
    ResultField{"local_link_mtu", &TestResult::local_link_mtu, "INTEGER", true},
    ResultField{"local_link_duplex", &TestResult::local_link_duplex, "TEXT", true},
    ResultField{"local_link_common_mbps", &TestResult::local_link_common_mbps, "REAL", true},
    ResultField{"local_link_supported_mbps", &TestResult::local_link_supported_mbps, "REAL", true},
    ResultField{"local_link_crc_errors", &TestResult::local_link_crc_errors, "INTEGER", true},
    ResultField{"local_link_collisions", &TestResult::local_link_collisions, "INTEGER", true},
    ResultField{"local_link_carrier_changes", &TestResult::local_link_carrier_changes, "INTEGER", true},
    ResultField{"local_wifi_freq_mhz", &TestResult::local_wifi_freq_mhz, "INTEGER", true},
    ResultField{"local_wifi_width_mhz", &TestResult::local_wifi_width_mhz, "INTEGER", true},
    ResultField{"local_wifi_signal_dbm", &TestResult::local_wifi_signal_dbm, "INTEGER", true},
    ResultField{"local_wifi_tx_mbps", &TestResult::local_wifi_tx_mbps, "REAL", true},
    ResultField{"local_wifi_rx_mbps", &TestResult::local_wifi_rx_mbps, "REAL", true},
    ResultField{"peer_link_mtu", &TestResult::peer_link_mtu, "INTEGER", true},
    ResultField{"peer_link_duplex", &TestResult::peer_link_duplex, "TEXT", true},
    ResultField{"peer_link_common_mbps", &TestResult::peer_link_common_mbps, "REAL", true},
    ResultField{"peer_link_supported_mbps", &TestResult::peer_link_supported_mbps, "REAL", true},
    ResultField{"peer_link_crc_errors", &TestResult::peer_link_crc_errors, "INTEGER", true},
    ResultField{"peer_link_collisions", &TestResult::peer_link_collisions, "INTEGER", true},
    ResultField{"peer_link_carrier_changes", &TestResult::peer_link_carrier_changes, "INTEGER", true},
    ResultField{"peer_wifi_freq_mhz", &TestResult::peer_wifi_freq_mhz, "INTEGER", true},
    ResultField{"peer_wifi_width_mhz", &TestResult::peer_wifi_width_mhz, "INTEGER", true},
    ResultField{"peer_wifi_signal_dbm", &TestResult::peer_wifi_signal_dbm, "INTEGER", true},
    ResultField{"peer_wifi_tx_mbps", &TestResult::peer_wifi_tx_mbps, "REAL", true},
    ResultField{"peer_wifi_rx_mbps", &TestResult::peer_wifi_rx_mbps, "REAL", true},
    ResultField{"upload_rtt_ms", &TestResult::upload_rtt_ms, "REAL", true},
    ResultField{"upload_min_rtt_ms", &TestResult::upload_min_rtt_ms, "REAL", true},
    ResultField{"upload_rwnd_limited_pct", &TestResult::upload_rwnd_limited_pct, "REAL", true},
    ResultField{"upload_sndbuf_limited_pct", &TestResult::upload_sndbuf_limited_pct, "REAL", true},
    ResultField{"download_rtt_ms", &TestResult::download_rtt_ms, "REAL", true},
    ResultField{"download_min_rtt_ms", &TestResult::download_min_rtt_ms, "REAL", true},
    ResultField{"download_rwnd_limited_pct", &TestResult::download_rwnd_limited_pct, "REAL", true},
    ResultField{"download_sndbuf_limited_pct", &TestResult::download_sndbuf_limited_pct, "REAL", true},
    ResultField{"upload_ceiling_pct", &upload_ceiling_pct, "", false},
    ResultField{"download_ceiling_pct", &download_ceiling_pct, "", false},
    ResultField{"both_upload_mbps", &TestResult::both_upload_mbps, "REAL", true},
    ResultField{"both_download_mbps", &TestResult::both_download_mbps, "REAL", true},
    ResultField{"both_sum_mbps", &both_sum_mbps, "", false},
    ResultField{"both_upload_share_pct", &both_upload_share_pct, "", false},
    ResultField{"both_download_share_pct", &both_download_share_pct, "", false},
    ResultField{"both_loaded_samples", &TestResult::both_loaded_samples, "INTEGER", true},
    ResultField{"both_loaded_p50_ms", &TestResult::both_loaded_p50_ms, "REAL", true},
    ResultField{"both_loaded_p90_ms", &TestResult::both_loaded_p90_ms, "REAL", true},
    ResultField{"both_loaded_p99_ms", &TestResult::both_loaded_p99_ms, "REAL", true},
    ResultField{"both_loaded_loss_pct", &TestResult::both_loaded_loss_pct, "REAL", true},
    ResultField{"both_grade", &both_grade, "", false},
    ResultField{"both_note", &TestResult::both_note, "TEXT", true},
    ResultField{"rpm_idle", &TestResult::rpm_idle, "REAL", true},
    ResultField{"rpm_loaded", &TestResult::rpm_loaded, "REAL", true},
    ResultField{"upload_rpm", &TestResult::upload_rpm, "REAL", true},
    ResultField{"download_rpm", &TestResult::download_rpm, "REAL", true},
    ResultField{"both_rpm", &TestResult::both_rpm, "REAL", true},
    ResultField{"rpm_method", &TestResult::rpm_method, "TEXT", true},
    ResultField{"realtime_profile", &TestResult::realtime_profile, "TEXT", true},
    ResultField{"realtime_upload_loss_pct", &TestResult::realtime_upload_loss_pct, "REAL", true},
    ResultField{"realtime_download_loss_pct", &TestResult::realtime_download_loss_pct, "REAL", true},
    ResultField{"realtime_upload_max_burst", &TestResult::realtime_upload_max_burst, "INTEGER", true},
    ResultField{"realtime_download_max_burst", &TestResult::realtime_download_max_burst, "INTEGER", true},
    ResultField{"realtime_upload_jitter_ms", &TestResult::realtime_upload_jitter_ms, "REAL", true},
    ResultField{"realtime_download_jitter_ms", &TestResult::realtime_download_jitter_ms, "REAL", true},
    ResultField{"realtime_upload_pdv_p95_ms", &TestResult::realtime_upload_pdv_p95_ms, "REAL", true},
    ResultField{"realtime_download_pdv_p95_ms", &TestResult::realtime_download_pdv_p95_ms, "REAL", true},
    ResultField{"call_mos", &TestResult::call_mos, "REAL", true},
    ResultField{"calls_verdict", &TestResult::calls_verdict, "TEXT", true},
    ResultField{"games_verdict", &TestResult::games_verdict, "TEXT", true},
    ResultField{"realtime_idle_call_mos", &TestResult::realtime_idle_call_mos, "REAL", true},
    ResultField{"realtime_loaded_call_mos", &TestResult::realtime_loaded_call_mos, "REAL", true},
    ResultField{"realtime_periods", &TestResult::realtime_periods, "TEXT", true},
    ResultField{"peer_kind", &TestResult::peer_kind, "TEXT NOT NULL DEFAULT 'tavrolin'", true},
    ResultField{"latency_source", &TestResult::latency_source, "TEXT NOT NULL DEFAULT 'tavrolin'", true},
    ResultField{"udp_rate_mbps", &TestResult::udp_rate_mbps, "REAL", true},
    ResultField{"udp_mbps", &TestResult::udp_mbps, "REAL", true},
    ResultField{"udp_loss_pct", &TestResult::udp_loss_pct, "REAL", true},
    ResultField{"udp_jitter_ms", &TestResult::udp_jitter_ms, "REAL", true},
    ResultField{"udp_out_of_order", &TestResult::udp_out_of_order, "INTEGER", true},
};

// Judges by the kind of member, not by an empty column text. A new derived kind that is missing
// from this test would count as stored without any compile error. Being constexpr, it can also be
// used on RESULT_FIELDS at compile time, for instance to count the columns.
constexpr bool is_stored(const ResultField& field) {
    return !std::holds_alternative<DerivedText>(field.member) && !std::holds_alternative<DerivedNumber>(field.member);
}

// Calls `use` with the field's value: read from `result`, or computed from it when derived.
template <class Use>
void with_field_value(const ResultField& field, const TestResult& result, Use&& use) {
    // The lambda is compiled for every alternative, whichever one the field holds, so `use` must
    // accept every value type: text, the plain numbers and the optionals. The derived kinds return
    // optional text or an optional double, types that stored members have as well, so they ask for
    // no extra overload.
    std::visit(
        [&](auto member) {
            // A derived value is a temporary that lives only for the call, so `use` must copy what
            // it wants to keep. For the upload_grade row, a loaded median of 62 ms and an idle one
            // of 20 add 42 ms, and `use` gets "B"; for the upload_loaded_p50_ms row it gets the 62
            // itself. A derived function reads several members, so the record has to be filled
            // before this is called.
            if constexpr (is_derived_member<decltype(member)>) use(member(result));
            else use(result.*member);
        },
        field.member);
}

// Calls `use` with the stored value inside `result` (a const or a mutable record); derived
// fields are passed over.
template <class Record, class Use>
void with_stored_value(const ResultField& field, Record& result, Use&& use) {
    // With a mutable record `use` gets a reference to the member itself and can assign to it,
    // which lets a reader fill a result field by field; with a const record the reference is
    // const. For a derived field `use` is not called at all, so a column or parameter position
    // should advance inside `use` or after an is_stored check, not once per row of the table.
    std::visit(
        [&](auto member) {
            // Has to be `if constexpr`: the branch is dropped for function pointers, on which
            // `result.*member` would not compile.
            if constexpr (!is_derived_member<decltype(member)>) use(result.*member);
        },
        field.member);
}

}  // namespace tavrolin::app
