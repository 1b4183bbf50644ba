#include "app/history/csv.hpp"

#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "app/history/storage.hpp"

namespace tavrolin::app {
namespace {

// A peer's name comes from the network: a comma, quote or line break in it would otherwise
// shift or split the row. Such a field is quoted with its quotes doubled; all others stay bare.
std::string csv_text_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void append_row(std::string& out, const TestResult& r) {
    // Fixed-point figures are rounded from the exact binary value, an exact tie going to even.
    fmt::format_to(std::back_inserter(out), "{},{},{},{},{:.2f},{:.2f},{},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{}\n",
                   csv_text_field(r.id), csv_text_field(r.timestamp), csv_text_field(r.remote_name),
                   csv_text_field(r.remote_ip), r.upload_mbps, r.download_mbps, r.duration_secs,
                   r.latency_min_ms, r.latency_avg_ms, r.latency_max_ms, r.latency_jitter_ms,
                   r.latency_loss_pct, r.parallel_streams);
}

}  // namespace

std::string to_csv(const std::vector<TestResult>& results) {
    std::string out = CSV_HEADER;
    out += '\n';
    for (const auto& result : results) append_row(out, result);
    return out;
}

Result<std::string> export_csv(const std::string& path) {
    auto results = get_all_results(path);
    if (!results) return fail(results.error());
    return to_csv(*results);
}

}  // namespace tavrolin::app
