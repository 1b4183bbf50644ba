/*
 * Formats stored results as text, one result as labelled rows or many as one table line each.
 * format_result_table writes its basic rows itself and lets the append_ helpers add theirs to the
 * same string, so the order of calls is the order on screen. Measurements that may be absent are
 * optionals: a helper leaves its section out, says so in words, or puts "-" for a single figure.
 * Grades, shares and sums come from functions on the result and are only worded here.
 */
#include "faces/cli/result_text.hpp"

#include <iterator>

#include <fmt/format.h>

#include "app/records/both_figures.hpp"
#include "app/records/load_grade.hpp"
#include "app/records/printable.hpp"
#include "app/records/rpm.hpp"

namespace tavrolin::app {
namespace {

// The address stands alone when there is no name or the name is the address itself, so it is not
// printed twice.
std::string peer_text(const TestResult& result) {
    if (result.remote_name.empty() || result.remote_name == result.remote_ip) return printable(result.remote_ip);
    return fmt::format("{} ({})", printable(result.remote_name), printable(result.remote_ip));
}

// "2026-12-15T12:01:13.250+00:00" reads as "2026-12-15 12:01:13"; anything else stays as stored.
std::string short_time(const std::string& timestamp) {
    if (timestamp.size() < 19 || timestamp[10] != 'T') return printable(timestamp);
    // Ten characters of date, the T at index 10 dropped, then eight of time: 19 is the least
    // length that holds both.
    return timestamp.substr(0, 10) + ' ' + timestamp.substr(11, 8);
}

// The references point into the TestResult, so this must not outlive it; the derived figures are
// held by value. Initialisers are positional and the percentiles share one type, so a swapped
// order would still compile.
struct DirectionUnderLoad {
    const std::optional<std::uint32_t>& samples;
    const std::optional<double>& p50;
    const std::optional<double>& p90;
    const std::optional<double>& p99;
    const std::optional<double>& loss;
    std::optional<double> added;
    std::optional<std::string> grade;
};

std::string ms_text(const std::optional<double>& value) {
    return value ? fmt::format("{:.2f}", *value) : std::string("-");
}

std::string direction_text(const DirectionUnderLoad& d) {
    // A missing count reads as not measured, a count without a median as no samples: 0 samples
    // with a loss of 100 give "no samples, loss 100 %".
    if (!d.samples) return "not measured";
    const auto loss = d.loss ? fmt::format("{:.0f} %", *d.loss) : std::string("-");
    if (!d.p50) return fmt::format("no samples, loss {}", loss);
    // Round trips that are no pings (TCP's own) have no idle median to be graded against.
    if (!d.grade)
        return fmt::format("p50 {} / p90 {} / p99 {} ms, {} {}, no grade", ms_text(d.p50), ms_text(d.p90),
                           ms_text(d.p99), *d.samples, *d.samples == 1 ? "sample" : "samples");
    // `added` is read without a check, so a grade must come with its added latency.
    return fmt::format("{} (+{:.2f} ms), p50 {} / p90 {} / p99 {} ms, loss {}, {} {}", *d.grade, *d.added,
                       ms_text(d.p50), ms_text(d.p90), ms_text(d.p99), loss, *d.samples,
                       *d.samples == 1 ? "sample" : "samples");
}

// How much a busy link adds to the round trip, per direction, beside the idle median.
void append_under_load(std::string& out, const TestResult& r) {
    // One of the three is enough to print the section; a direction that is missing then says so on
    // its own row.
    if (!r.latency_median_ms && !r.upload_loaded_samples && !r.download_loaded_samples) {
        fmt::format_to(std::back_inserter(out), "{:<10}  {}\n", "Under load", "not measured");
        return;
    }
    const auto grade = load_grade(r);
    const auto idle = r.latency_median_ms ? fmt::format("idle median {:.2f} ms", *r.latency_median_ms)
                                          : std::string("no idle median");
    // The same rule as per direction: the added latency is dereferenced whenever the overall grade
    // exists.
    fmt::format_to(std::back_inserter(out), "{:<10}  {}\n", "Under load",
                   grade ? fmt::format("grade {} (+{:.2f} ms), {}", *grade, *load_added_latency_ms(r), idle)
                         : fmt::format("no grade, {}", idle));
    const DirectionUnderLoad upload{r.upload_loaded_samples, r.upload_loaded_p50_ms, r.upload_loaded_p90_ms,
                                    r.upload_loaded_p99_ms, r.upload_loaded_loss_pct, upload_added_latency_ms(r),
                                    upload_grade(r)};
    const DirectionUnderLoad download{r.download_loaded_samples, r.download_loaded_p50_ms, r.download_loaded_p90_ms,
                                      r.download_loaded_p99_ms, r.download_loaded_loss_pct,
                                      download_added_latency_ms(r), download_grade(r)};
    fmt::format_to(std::back_inserter(out), "{:<10}  {}\n", "  upload", direction_text(upload));
    fmt::format_to(std::back_inserter(out), "{:<10}  {}\n", "  download", direction_text(download));
}

std::string rpm_text(const std::optional<double>& rpm) {
    return rpm ? fmt::format("{:.0f} ({})", *rpm, rpm_band(*rpm)) : std::string("-");
}

// Round trips per minute beside the grade, with the method, since tools count them differently.
void append_responsiveness(std::string& out, const TestResult& r) {
    // The method decides whether there is an RPM section at all; with it, missing figures show as
    // "-".
    if (!r.rpm_method) return;
    // The figure for both directions is appended only if the two-way run has an upload rate.
    fmt::format_to(std::back_inserter(out), "{:<10}  idle {}, loaded {}; upload {}, download {}{}\n", "RPM",
                   rpm_text(r.rpm_idle), rpm_text(r.rpm_loaded), rpm_text(r.upload_rpm), rpm_text(r.download_rpm),
                   r.both_upload_mbps ? fmt::format(", both {}", rpm_text(r.both_rpm)) : std::string());
    // The blank label is padded to ten columns, so the method stands under the figures.
    fmt::format_to(std::back_inserter(out), "{:<10}  {}\n", "", *r.rpm_method);
}

std::string share_text(const std::optional<double>& share) {
    return share ? fmt::format("{:.0f} %", *share) : std::string("-");
}

// Both directions at once beside each one alone, and the collapse of one of them.
void append_both(std::string& out, const TestResult& r) {
    auto row = [&out](std::string_view label, const std::string& value) {
        fmt::format_to(std::back_inserter(out), "{:<10}  {}\n", label, value);
    };
    // A note takes the place of the figures, even when rates are present.
    if (r.both_note) {
        row("Both ways", printable(*r.both_note));
        return;
    }
    // Both rates are dereferenced below, and the sum is expected to exist whenever they do.
    if (!r.both_upload_mbps || !r.both_download_mbps) return;
    row("Both ways", fmt::format("upload {:.2f} Mbps ({} of alone), download {:.2f} Mbps ({} of alone), sum {:.2f} Mbps",
                                 *r.both_upload_mbps, share_text(both_upload_share_pct(r)), *r.both_download_mbps,
                                 share_text(both_download_share_pct(r)), *both_sum_mbps(r)));
    // Reuses the one-direction layout for the round trips taken while both directions ran.
    const DirectionUnderLoad both{r.both_loaded_samples, r.both_loaded_p50_ms, r.both_loaded_p90_ms,
                                  r.both_loaded_p99_ms, r.both_loaded_loss_pct, both_added_latency_ms(r),
                                  both_grade(r)};
    row("  latency", direction_text(both));
    // No collapse, no row. For "upload" with a share of 12 the text begins "upload kept 12 % of
    // its solo rate while downloading".
    for (const auto& direction : collapsed_directions(r)) {
        const bool upload = direction == "upload";
        row("  finding", fmt::format("{} kept {} of its solo rate while {}: the link carries one direction at a "
                                     "time (half duplex, most Wi-Fi)",
                                     direction, share_text(upload ? both_upload_share_pct(r) : both_download_share_pct(r)),
                                     upload ? "downloading" : "uploading"));
    }
}

// The unit belongs to the value: 1.5 with " ms" gives "1.50 ms", a missing value "-" alone.
std::string optional_text(const std::optional<double>& value, std::string_view unit) {
    return value ? fmt::format("{:.2f}{}", *value, unit) : std::string("-");
}

// The real-time probe: the verdicts in the interface's words, the call score and each direction.
void append_calls_and_games(std::string& out, const TestResult& r) {
    // All three are dereferenced in the first row, so one missing drops the whole section.
    if (!r.realtime_profile || !r.calls_verdict || !r.games_verdict) return;
    auto row = [&out](std::string_view label, const std::string& value) {
        fmt::format_to(std::back_inserter(out), "{:<10}  {}\n", label, value);
    };
    row("Real time", fmt::format("Calls: {}, Games: {}; call score (MOS) {} ({} profile)", *r.calls_verdict,
                                 *r.games_verdict, optional_text(r.call_mos, ""), printable(*r.realtime_profile)));
    // A direction may lack single figures without losing its row.
    const auto direction = [&](std::string_view name, const std::optional<double>& loss,
                               const std::optional<std::uint32_t>& burst, const std::optional<double>& jitter,
                               const std::optional<double>& pdv) {
        row(fmt::format("  {}", name),
            fmt::format("loss {}, longest burst {}, jitter {}, p95 delay variation {}", optional_text(loss, " %"),
                        burst ? fmt::format("{}", *burst) : std::string("-"), optional_text(jitter, " ms"),
                        optional_text(pdv, " ms")));
    };
    direction("upload", r.realtime_upload_loss_pct, r.realtime_upload_max_burst, r.realtime_upload_jitter_ms,
              r.realtime_upload_pdv_p95_ms);
    direction("download", r.realtime_download_loss_pct, r.realtime_download_max_burst, r.realtime_download_jitter_ms,
              r.realtime_download_pdv_p95_ms);
}

// Where the latency came from when the peer answers no pings, and what that leaves out.
std::optional<std::string> latency_source_text(const TestResult& r) {
    if (r.latency_source == LATENCY_SOURCE_ICMP) return std::string("ICMP echo");
    if (r.latency_source == LATENCY_SOURCE_TCP_INFO)
        return std::string("TCP's own round trips of the test's streams: no grade, no RPM");
    // Another source, or none, gives nothing, and the caller then prints no "from" row.
    return std::nullopt;
}

std::string udp_text(const TestResult& r) {
    const auto number = [](const std::optional<double>& value, std::string_view format) {
        // fmt::runtime is needed because the format arrives as a parameter; it is checked when
        // run, and a bad one throws.
        return value ? fmt::format(fmt::runtime(format), *value) : std::string("-");
    };
    return fmt::format("{} of {} Mbps arrived, loss {} %, jitter {} ms, out of order {}", number(r.udp_mbps, "{:.2f}"),
                       number(r.udp_rate_mbps, "{:.2f}"), number(r.udp_loss_pct, "{:.2f}"),
                       number(r.udp_jitter_ms, "{:.3f}"),
                       r.udp_out_of_order ? std::to_string(*r.udp_out_of_order) : std::string("-"));
}

}  // namespace

std::string format_result_table(const TestResult& r) {
    std::string out;
    // Ten columns hold the longest labels, "Under load" and "  download"; a longer one would push
    // its value to the right.
    auto row = [&out](std::string_view label, const std::string& value) {
        fmt::format_to(std::back_inserter(out), "{:<10}  {}\n", label, value);
    };
    row("Peer", r.peer_kind == PEER_KIND_IPERF3 ? peer_text(r) + ", an iperf3 server" : peer_text(r));
    row("Streams", fmt::format("{} per direction, {} s each way", r.parallel_streams, r.duration_secs));
    row("Latency", fmt::format("min {:.2f} ms, avg {:.2f} ms, max {:.2f} ms", r.latency_min_ms, r.latency_avg_ms,
                               r.latency_max_ms));
    row("Jitter", fmt::format("{:.2f} ms", r.latency_jitter_ms));
    row("Loss", fmt::format("{:.0f} %", r.latency_loss_pct));
    if (const auto source = latency_source_text(r)) row("  from", *source);
    row("Upload", fmt::format("{:.2f} Mbps", r.upload_mbps));
    row("Download", fmt::format("{:.2f} Mbps", r.download_mbps));
    append_under_load(out, r);
    append_both(out, r);
    append_responsiveness(out, r);
    append_calls_and_games(out, r);
    // Printed when the UDP rate is known; the other UDP figures may still be "-".
    if (r.udp_rate_mbps) row("UDP", udp_text(r));
    row("Stored", fmt::format("{} UTC, id {}", short_time(r.timestamp), printable(r.id)));
    return out;
}

std::string format_history_table(const std::vector<TestResult>& results) {
    // An empty history gets a sentence instead of a bare header.
    if (results.empty()) return "No results stored yet.\n";
    std::string out;
    // Header and rows share this format to stay aligned. Time takes 19 columns, the length of a
    // shortened timestamp; Peer comes last with no width because names vary.
    constexpr auto line = "{:<19}  {:>11}  {:>13}  {:>10}  {:>6}  {:>7}  {:>5}  {}\n";
    fmt::format_to(std::back_inserter(out), line, "Time (UTC)", "Upload Mbps", "Download Mbps", "Latency ms",
                   "Loss %", "Streams", "Secs", "Peer");
    // Floating figures are turned into text first, which sets their decimals and leaves only the
    // width to the shared format.
    for (const auto& r : results)
        fmt::format_to(std::back_inserter(out), line, short_time(r.timestamp), fmt::format("{:.2f}", r.upload_mbps),
                       fmt::format("{:.2f}", r.download_mbps), fmt::format("{:.2f}", r.latency_avg_ms),
                       fmt::format("{:.0f}", r.latency_loss_pct), r.parallel_streams, r.duration_secs, peer_text(r));
    return out;
}

}  // namespace tavrolin::app
