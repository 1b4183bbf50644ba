/*
 * Translates between the control connection's JSON text and typed messages, in both directions.
 * Incoming text goes through parse_page_message, which checks its size and shape, then picks a
 * reader by the "type" member. The readers fetch values through the typed member helpers, and the
 * first error travels back up unchanged as the result. Outgoing messages are built as one JSON
 * object with a "type" and written by dump_compact. No state is kept between calls, so whether a
 * message fits the current phase is for the caller to judge.
 */
#include "app/browser_test/control_messages.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/records/utf8_lossy.hpp"
#include "core/log_text.hpp"

namespace tavrolin::app {
namespace {

// The pointer leads into `message`, so it is valid only while that object lives and stays
// unmodified.
Result<const Json*> member(const Json& message, std::string_view key) {
    const auto found = message.find(key);
    if (found == message.end()) return fail(fmt::format("missing \"{}\"", key));
    return &*found;
}

// The parser stores an integer without a minus sign as unsigned, so 10 passes while -1, 10.0 and
// "10" are refused.
Result<std::uint64_t> unsigned_member(const Json& message, std::string_view key) {
    auto value = member(message, key);
    if (!value) return fail(value.error());
    if (!(*value)->is_number_unsigned()) return fail(fmt::format("\"{}\" must be a whole number", key));
    return (*value)->get<std::uint64_t>();
}

// A page's clock ticks in fractions of a millisecond; the arithmetic counts whole ones.
Result<std::int64_t> milliseconds_member(const Json& message, std::string_view key) {
    auto value = member(message, key);
    if (!value) return fail(value.error());
    // The type test must come first: get<double>() throws on a value that is not a number.
    if (!(*value)->is_number() || (*value)->get<double>() < 0)
        return fail(fmt::format("\"{}\" must be a time in milliseconds", key));
    // A day in milliseconds is far beyond any run; it keeps the arithmetic in range.
    const double ms = (*value)->get<double>();
    // Written as a negated comparison so that a NaN, which compares false with everything, would
    // be refused too. It must precede the rounding, as llround has no defined result for values
    // beyond its range.
    if (!(ms <= 86'400'000.0)) return fail(fmt::format("\"{}\" is out of range", key));
    // Rounds to the nearest whole number: 1499.6 becomes 1500.
    return static_cast<std::int64_t>(std::llround(ms));
}

Result<std::string> text_member(const Json& message, std::string_view key) {
    auto value = member(message, key);
    if (!value) return fail(value.error());
    if (!(*value)->is_string()) return fail(fmt::format("\"{}\" must be a text", key));
    return (*value)->get<std::string>();
}

// The duration is required and must equal one of the offered choices, so 15 is refused rather than
// rounded. The browser text may be left out, but once the key is present it must hold a text; even
// null is an error.
Result<PageMessage> read_start(const Json& message) {
    auto duration = unsigned_member(message, "duration_secs");
    if (!duration) return fail(duration.error());
    if (std::find(BROWSER_DURATION_CHOICES.begin(), BROWSER_DURATION_CHOICES.end(), *duration) ==
        BROWSER_DURATION_CHOICES.end())
        return fail(fmt::format("\"duration_secs\" must be one of 5, 10, 20, 30"));
    std::string browser;
    if (message.contains("browser")) {
        auto text = text_member(message, "browser");
        if (!text) return fail(text.error());
        // The limit counts bytes and can cut through a multi-byte character, so the cut comes
        // before utf8_lossy, not after it.
        browser = utf8_lossy(std::string_view(*text).substr(0, MAX_BROWSER_TEXT));
    }
    return PageMessage(StartMessage{*duration, std::move(browser)});
}

Result<PageMessage> read_received(const Json& message) {
    auto elapsed = milliseconds_member(message, "elapsed_ms");
    if (!elapsed) return fail(elapsed.error());
    auto bytes = unsigned_member(message, "bytes");
    if (!bytes) return fail(bytes.error());
    return PageMessage(ReceivedMessage{*elapsed, *bytes});
}

// An abort without a reason is valid and gives an empty text; a reason of another type fails the
// whole message.
Result<PageMessage> read_abort(const Json& message) {
    std::string reason;
    if (message.contains("reason")) {
        auto text = text_member(message, "reason");
        if (!text) return fail(text.error());
        reason = utf8_lossy(std::string_view(*text).substr(0, MAX_BROWSER_TEXT));
    }
    return PageMessage(AbortMessage{std::move(reason)});
}

// An absent figure becomes an explicit null, so its key is still present in the result the page
// receives.
Json nullable(const std::optional<double>& value) { return value ? finite_or_null(*value) : Json(nullptr); }
Json nullable(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Result<PageMessage> parse_page_message(std::string_view text) {
    // Checked before parsing, so the length limit also bounds the parser's work.
    if (text.size() > MAX_CONTROL_MESSAGE_BYTES) return fail("message too long");
    // The last argument turns exceptions off: malformed text yields a discarded value, which the
    // next line tests.
    const auto message = Json::parse(text, nullptr, false);
    // Arrays and bare values are valid JSON too, but the readers look members up by key and need
    // an object.
    if (message.is_discarded() || !message.is_object()) return fail("not a JSON object");
    auto type = text_member(message, "type");
    if (!type) return fail(type.error());
    if (*type == "start") return read_start(message);
    if (*type == "received") return read_received(message);
    if (*type == "abort") return read_abort(message);
    // The unknown type comes from the page, so at most 40 bytes of it are quoted, and escaped, in
    // the error text.
    return fail(fmt::format("unknown type {}", core::quote_escaped(utf8_lossy(std::string_view(*type).substr(0, 40)))));
}

std::string hello_message(const HelloFacts& facts) {
    Json choices = Json::array();
    // Taken from the same array that read_start checks against, so the choices offered and those
    // accepted cannot drift apart.
    for (const auto choice : BROWSER_DURATION_CHOICES) choices.push_back(choice);
    return dump_compact(Json{{"type", "hello"},
                             {"run", facts.run},
                             {"server_name", facts.server_name},
                             {"same_computer", facts.same_computer},
                             {"duration_choices", std::move(choices)},
                             {"default_duration_secs", DEFAULT_BROWSER_DURATION_SECS},
                             {"streams", BROWSER_STREAMS}});
}

std::string phase_message(std::string_view phase, std::optional<std::uint64_t> duration_secs) {
    Json message{{"type", "phase"}, {"phase", phase}};
    // Without a duration the key is left out altogether, not sent as null.
    if (duration_secs) message["duration_secs"] = *duration_secs;
    return dump_compact(message);
}

std::string ping_message(std::uint32_t index, double rtt_ms) {
    return dump_compact(Json{{"type", "ping"}, {"index", index}, {"rtt_ms", finite_or_null(rtt_ms)}});
}

// The fraction is held within 0 to 1, so a direction that overruns its planned time, say at 1.03,
// still reports 1.
std::string progress_message(std::string_view direction, std::int64_t elapsed_ms, double mbps, double fraction) {
    return dump_compact(Json{{"type", "progress"},
                             {"direction", direction},
                             {"elapsed_ms", elapsed_ms},
                             {"mbps", finite_or_null(mbps)},
                             {"fraction", finite_or_null(std::clamp(fraction, 0.0, 1.0))}});
}

std::string loaded_message(std::string_view direction, double rtt_ms) {
    return dump_compact(Json{{"type", "loaded"}, {"direction", direction}, {"rtt_ms", finite_or_null(rtt_ms)}});
}

std::string result_message(const BrowserRunResult& result) {
    // These keys are what the page reads; they sit in a nested object, apart from the outer
    // "type".
    Json figures{{"server_name", result.server_name},
                 {"download_mbps", finite_or_null(result.download_mbps)},
                 {"upload_mbps", finite_or_null(result.upload_mbps)},
                 {"latency_median_ms", finite_or_null(result.latency_median_ms)},
                 {"latency_jitter_ms", finite_or_null(result.latency_jitter_ms)},
                 {"download_loaded_p50_ms", nullable(result.download_loaded_p50_ms)},
                 {"upload_loaded_p50_ms", nullable(result.upload_loaded_p50_ms)},
                 {"download_grade", nullable(result.download_grade)},
                 {"upload_grade", nullable(result.upload_grade)},
                 {"load_grade", nullable(result.load_grade)},
                 {"duration_secs", result.duration_secs},
                 {"streams", result.streams},
                 {"data_bytes", result.data_bytes}};
    return dump_compact(Json{{"type", "result"}, {"result", std::move(figures)}});
}

std::string error_message(std::string_view text) {
    return dump_compact(Json{{"type", "error"}, {"message", text}});
}

}  // namespace tavrolin::app
