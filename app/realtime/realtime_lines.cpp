/*
 * Writes and reads the text lines of the probe's control connection, with a writer and a parser
 * for each kind. A line is a keyword followed by unnamed words, so the order in a writer and its
 * parser must change together. Writers end the line with a newline; parsers split on white space
 * and insist on the keyword and the exact number of words, returning nothing rather than a
 * half-filled result. Delays travel as whole microseconds, which keeps decimal fractions off the
 * wire.
 */
#include "app/realtime/realtime_lines.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/line_tokens.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace {

constexpr std::string_view DONE_WORD = "DONE";
constexpr std::string_view FIGURES_WORD = "FIGURES";
constexpr std::string_view UNKNOWN = "-";
// Eight counts and four delays, as figures_reply writes them. A whole line therefore has 1 + 4 *
// 12 = 49 words.
constexpr std::size_t FIELDS_PER_PERIOD = 12;

std::string micros_text(const std::optional<double>& ms) {
    // Values that are not finite or are negative must be caught before llround and the unsigned
    // cast, which have no meaningful result for them.
    if (!ms || !std::isfinite(*ms) || *ms < 0) return std::string(UNKNOWN);
    // Rounds to the nearest microsecond: 1.2346 ms is written as 1235 and read back as 1.235.
    return fmt::format("{}", static_cast<std::uint64_t>(std::llround(*ms * 1000)));
}

std::optional<std::uint32_t> count_of(std::string_view word) { return core::parse_unsigned_u32(word); }

// "-" is a known absence; anything else must be a count of microseconds.
bool read_micros(std::string_view word, std::optional<double>& ms) {
    // Succeeds without touching ms, so a missing figure is told apart from a malformed word, which
    // fails the whole line.
    if (word == UNKNOWN) return true;
    const auto micros = core::parse_unsigned_u64(word);
    if (!micros) return false;
    ms = static_cast<double>(*micros) / 1000.0;
    return true;
}

std::optional<std::uint64_t> parse_hex_token(std::string_view text) {
    // realtime_reply pads to 16 digits, so a shorter token means a damaged or foreign line.
    if (text.size() != 16) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops quietly at the first character that is no hex digit, so the end must be
    // checked as well as the error.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string realtime_request(std::string_view profile) { return fmt::format("{} {}\n", REALTIME_COMMAND, profile); }

std::optional<RealtimeProfile> parse_realtime_request(std::string_view command) {
    const auto words = core::split_white_space(command);
    if (words.size() != 2 || words[0] != REALTIME_COMMAND) return std::nullopt;
    return realtime_profile_named(words[1]);
}

// The zero padding is required by the parser: a token of 255 goes out as fourteen zeros and ff.
std::string realtime_reply(std::uint64_t token) { return fmt::format("{} {:016x}\n", REALTIME_COMMAND, token); }

std::optional<std::uint64_t> parse_realtime_reply(std::string_view line) {
    const auto words = core::split_white_space(line);
    if (words.size() != 2 || words[0] != REALTIME_COMMAND) return std::nullopt;
    return parse_hex_token(words[1]);
}

std::string done_request(const PeriodCounts& sent) {
    return fmt::format("{} {}\n", DONE_WORD, fmt::join(sent, " "));
}

std::optional<PeriodCounts> parse_done_request(std::string_view line) {
    const auto words = core::split_white_space(line);
    // The keyword and four counts, so five words, as in "DONE 500 750 750 500". This check also
    // keeps the indexing below within bounds.
    if (words.size() != 1 + REALTIME_PERIOD_COUNT || words[0] != DONE_WORD) return std::nullopt;
    PeriodCounts sent{};
    for (std::size_t period = 0; period < REALTIME_PERIOD_COUNT; ++period) {
        const auto count = count_of(words[1 + period]);
        if (!count) return std::nullopt;
        sent[period] = *count;
    }
    return sent;
}

std::string figures_reply(const ServerPeriods& periods) {
    std::string line(FIGURES_WORD);
    for (std::size_t period = 0; period < REALTIME_PERIOD_COUNT; ++period) {
        const auto& f = periods.received[period];
        // The first number counts the server's own datagrams, the other eleven describe the
        // client's. They belong to opposite directions, so sent minus received is not a loss.
        line += fmt::format(" {} {} {} {} {} {} {} {} {} {} {} {}", periods.sent[period], f.received, f.lost,
                            f.duplicates, f.reordered, f.max_burst, f.loss_runs, f.late, micros_text(f.jitter_ms),
                            micros_text(f.pdv_p50_ms), micros_text(f.pdv_p95_ms), micros_text(f.pdv_p99_ms));
    }
    line += '\n';
    return line;
}

std::optional<ServerPeriods> parse_figures_reply(std::string_view line) {
    const auto words = core::split_white_space(line);
    if (words.size() != 1 + REALTIME_PERIOD_COUNT * FIELDS_PER_PERIOD || words[0] != FIGURES_WORD) return std::nullopt;
    ServerPeriods periods;
    for (std::size_t period = 0; period < REALTIME_PERIOD_COUNT; ++period) {
        // Period 2 starts at word 1 + 2 * 12 = 25. The size check above guarantees twelve words
        // from here.
        const auto* word = &words[1 + period * FIELDS_PER_PERIOD];
        std::array<std::uint32_t, 8> counts{};
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const auto count = count_of(word[i]);
            if (!count) return std::nullopt;
            counts[i] = *count;
        }
        auto& f = periods.received[period];
        periods.sent[period] = counts[0];
        f.received = counts[1];
        f.lost = counts[2];
        f.duplicates = counts[3];
        f.reordered = counts[4];
        f.max_burst = counts[5];
        f.loss_runs = counts[6];
        f.late = counts[7];
        // The client's own count of what it sent decides the loss; this is the server's view.
        f.sent = f.received + f.lost < f.received ? f.received : f.received + f.lost;
        // The percentage is not on the line and is rebuilt here: 980 received and 20 lost make
        // 1000 sent and 2.0 %. The comparison above catches a sum that wrapped, and a period
        // without traffic skips the division.
        if (f.sent > 0) f.loss_pct = 100.0 * f.lost / f.sent;
        if (!read_micros(word[8], f.jitter_ms) || !read_micros(word[9], f.pdv_p50_ms) ||
            !read_micros(word[10], f.pdv_p95_ms) || !read_micros(word[11], f.pdv_p99_ms))
            return std::nullopt;
    }
    return periods;
}

}  // namespace tavrolin::app
