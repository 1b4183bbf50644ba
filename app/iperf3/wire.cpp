/*
 * Turns iperf3's messages into bytes and back, and moves the control connection's messages over
 * TCP sockets. Incoming JSON passes through parse_object, then take and take_required hand each
 * known key to a typed reader and store the value in the result struct. Outgoing structs go the
 * other way: into an ordered JSON object, through dump to text, then through frame_json to get a
 * length prefix. The socket steps build on read_exact and write_bytes, except JSON reads, which
 * put one limit around prefix and text together. No state is kept between calls, so the order of
 * messages is up to the caller; bad input, closed connections and timeouts come back as failed
 * Results with a readable text.
 */
#include "app/iperf3/wire.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/awaitable_token.hpp"
#include "core/time_limit.hpp"

namespace tavrolin::app::iperf3 {
namespace asio = boost::asio;
using Json = nlohmann::ordered_json;

namespace {

// Its 32 characters serve both make_cookie and is_valid_cookie, so a change here alters what is
// generated and what is accepted together.
constexpr std::string_view COOKIE_ALPHABET = "abcdefghijklmnopqrstuvwxyz234567";

// The set-up numbers: the current ones read as text on the wire, the older ones as plain numbers.
constexpr std::uint32_t UDP_CONNECT_MSG = 0x36373839;
// This is the current request number with its four bytes reversed, so a reply in one byte order
// has the same bytes as a request in the other. The two UDP check functions below depend on
// knowing which order they look for.
constexpr std::uint32_t UDP_CONNECT_REPLY = 0x39383736;
constexpr std::uint32_t LEGACY_UDP_CONNECT_MSG = 123456789;
constexpr std::uint32_t LEGACY_UDP_CONNECT_REPLY = 987654321;

// Shifting the value, rather than copying its memory, gives network order on a host of either byte
// order. The caller must provide four writable bytes.
void put_be32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t get_be32(const std::uint8_t* in) {
    // Each byte is widened to 32 unsigned bits before its shift; left as a promoted int, a first
    // byte of 0x80 or more would be shifted into the sign bit.
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

// Reads the same four bytes with the last one as the most significant: 15 CD 5B 07 gives
// 0x075BCD15, which is 123456789.
std::uint32_t get_le32(const std::uint8_t* in) {
    return (std::uint32_t{in[3]} << 24) | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
}

UdpConnectBytes be_bytes(std::uint32_t value) {
    UdpConnectBytes bytes{};
    put_be32(bytes.data(), value);
    return bytes;
}

// Reverses the big-endian form, so the result is little-endian whatever the host's own order is.
UdpConnectBytes le_bytes(std::uint32_t value) {
    auto bytes = be_bytes(value);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// --- reading JSON values by key ---

Result<Json> parse_object(std::string_view text, std::string_view what) {
    Json document;
    try {
        // The parser reports errors by throwing; catching them here keeps a peer's malformed text
        // from unwinding through the callers, which expect a Result.
        document = Json::parse(text);
    } catch (const Json::exception& error) {  // a syntax error, or a number too large for any type
        return fail(fmt::format("The {} are not valid JSON: {}", what, error.what()));
    }
    // Valid JSON such as [1] or 5 stops here, because the key lookups that follow need an object.
    if (!document.is_object()) return fail(fmt::format("The {} are not a JSON object", what));
    return document;
}

// A whole number of at least zero; the peer's JSON writer may give any number as a double.
Result<std::uint64_t> read_count(const Json& value, std::string_view key) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // The parser stores non-negative whole numbers as unsigned, so this covers values held as
    // signed. A negative one such as -5 fails the test and drops through to the error.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The upper bound is 2^64 itself and is exclusive: the largest 64-bit integer has no exact
        // double, and converting a double of 2^64 or more would be undefined. A fraction is cut
        // off, so 2.9 counts as 2.
        if (std::isfinite(number) && number >= 0 && number < 18446744073709551616.0)
            return static_cast<std::uint64_t>(number);
    }
    return fail(fmt::format("\"{}\" must be a whole number of at least 0", key));
}

// Any whole number, negative ones included (-1 stands for "not known"). iperf3 3.12 writes its -1
// as the unsigned 64-bit number of the same bits, so those read back as the negative number.
Result<std::int64_t> read_signed(const Json& value, std::string_view key) {
    // is_number_integer is true for unsigned storage too, so both kinds enter here and the
    // unsigned ones are sorted out first.
    if (value.is_number_integer()) {
        // iperf3 3.12's server writes its unsigned -1, for a side that only received, through a
        // double: 2^64 as text, which reads back as the largest unsigned integer or as 2^64.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() == std::numeric_limits<std::uint64_t>::max())
            return -1;
        // The all-ones value has already become -1 above, so this refuses the rest of the upper
        // half, from 2^63 on, which a signed 64-bit field cannot hold.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return fail(fmt::format("\"{}\" is too large", key));
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number == 18446744073709551616.0) return -1;
        // The lower bound is inclusive because -2^63 is exactly representable; the upper one is
        // exclusive because 2^63 no longer fits.
        if (std::isfinite(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
        // Doubles from 2^63 up to below 2^64 go through the unsigned type first, since converting
        // them straight to signed would be undefined. The bits are then reread as signed: 2^64 -
        // 2048 becomes -2048.
        if (std::isfinite(number) && number >= 0 && number < 18446744073709551616.0)
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(number));
    }
    return fail(fmt::format("\"{}\" must be a whole number", key));
}

// Whole numbers are accepted as well, so a peer may write a jitter of 0 without a decimal point.
Result<double> read_real(const Json& value, std::string_view key) {
    if (value.is_number()) {
        const double number = value.get<double>();
        if (std::isfinite(number)) return number;
    }
    return fail(fmt::format("\"{}\" must be a number", key));
}

// A switch: present as true, or as a number that is not zero (older clients send 1).
Result<bool> read_switch(const Json& value, std::string_view key) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    return fail(fmt::format("\"{}\" must be true, false or a number", key));
}

Result<std::string> read_text(const Json& value, std::string_view key) {
    if (value.is_string()) return value.get<std::string>();
    return fail(fmt::format("\"{}\" must be a string", key));
}

// Stores the value under key into field, or leaves field as it was when the key is absent, so the
// struct's defaults stand for missing keys. A key present with null is not absent: it goes to the
// reader, which refuses it. The cast to T does no range check, so a field narrower than the
// reader's type needs its own bounds check, as "parallel" gets below.
template <class T, class Reader>
Result<void> take(const Json& object, std::string_view key, T& field, Reader reader) {
    const auto found = object.find(std::string(key));
    if (found == object.end()) return ok();
    auto value = reader(*found, key);
    if (!value) return fail(value.error());
    field = static_cast<T>(*value);
    return ok();
}

// Checks for presence first because take treats a missing key as success; the type check and the
// store are then left to take.
template <class T, class Reader>
Result<void> take_required(const Json& object, std::string_view key, T& field, Reader reader) {
    if (!object.contains(std::string(key))) return fail(fmt::format("\"{}\" is missing", key));
    return take(object, key, field, reader);
}

// Dumps text from a peer without throwing on broken UTF-8.
std::string dump(const Json& document) { return document.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An orderly close and a reset get the same text, since either way the peer is gone; other errors
// keep the system's message.
std::string closed_or(const boost::system::error_code& ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset) return "the connection closed";
    return ec.message();
}

// Converts to fractional seconds, so a limit of 1500 ms reads "1.5 s" and one of 10 s reads "10
// s".
std::string seconds_text(Limit limit) { return fmt::format("{:g} s", std::chrono::duration<double>(limit).count()); }

std::string timed_out(Limit limit) { return "nothing arrived within " + seconds_text(limit); }

}  // namespace

// The state byte comes first, then two big-endian numbers at offsets 1 and 5. Error 5 with errno 0
// gives FE 00 00 00 05 00 00 00 00, where FE is -2 as an unsigned byte.
std::array<std::uint8_t, SERVER_ERROR_SIZE> server_error_bytes(std::int32_t error, std::int32_t system_errno) {
    std::array<std::uint8_t, SERVER_ERROR_SIZE> bytes{};
    bytes[0] = static_cast<std::uint8_t>(SERVER_ERROR);
    put_be32(&bytes[1], static_cast<std::uint32_t>(error));
    put_be32(&bytes[5], static_cast<std::uint32_t>(system_errno));
    return bytes;
}

// Expects the eight bytes after the state byte, which the caller has already read, so the offsets
// are 0 and 4 instead of the 1 and 5 used when writing.
ServerErrorNumbers parse_server_error(std::span<const std::uint8_t, 8> bytes) {
    return {static_cast<std::int32_t>(get_be32(&bytes[0])), static_cast<std::int32_t>(get_be32(&bytes[4]))};
}

Cookie make_cookie() {
    std::random_device source;
    // The distribution includes both ends, so the upper one is the last valid index, 31.
    std::uniform_int_distribution<std::size_t> pick(0, COOKIE_ALPHABET.size() - 1);
    Cookie cookie{};
    for (std::size_t i = 0; i + 1 < COOKIE_SIZE; ++i) cookie[i] = static_cast<std::uint8_t>(COOKIE_ALPHABET[pick(source)]);
    cookie[COOKIE_SIZE - 1] = 0;
    return cookie;
}

bool is_valid_cookie(std::span<const std::uint8_t> bytes) {
    // The size is tested first so that the index of the final NUL exists when it is read; a span
    // of another length is refused without touching its bytes.
    if (bytes.size() != COOKIE_SIZE || bytes[COOKIE_SIZE - 1] != 0) return false;
    return std::all_of(bytes.begin(), bytes.end() - 1,
                       [](std::uint8_t byte) { return COOKIE_ALPHABET.find(static_cast<char>(byte)) != std::string_view::npos; });
}

// Returns a view into the cookie, not a copy, so the cookie must outlive it. The length is always
// 36, whatever the bytes are.
std::string_view cookie_text(const Cookie& cookie) {
    return {reinterpret_cast<const char*>(cookie.data()), COOKIE_SIZE - 1};
}

// The prefix counts the text alone, not itself: "{}" is framed as 00 00 00 02 7B 7D. The text's
// size must fit in 32 bits.
std::string frame_json(std::string_view text) {
    std::string framed(JSON_LENGTH_SIZE, '\0');
    put_be32(reinterpret_cast<std::uint8_t*>(framed.data()), static_cast<std::uint32_t>(text.size()));
    framed += text;
    return framed;
}

Result<std::uint32_t> parse_json_length(std::span<const std::uint8_t, JSON_LENGTH_SIZE> prefix, std::uint32_t limit) {
    const auto length = get_be32(prefix.data());
    if (length == 0) return fail("The JSON message is empty");
    // The limit itself is allowed: with the default of 262144 bytes, a length of 262144 passes and
    // 262145 is refused.
    if (length > limit) return fail(fmt::format("The JSON message of {} bytes is longer than {} bytes", length, limit));
    return length;
}

Result<TestParameters> parse_parameters(std::string_view json_text) {
    auto document = parse_object(json_text, "test parameters");
    if (!document) return fail(document.error());
    const Json& json = *document;
    TestParameters parameters;
    // Gathered as separate switches so that precedence is settled afterwards: sctp beats udp, and
    // udp beats tcp, whatever order the keys had in the text. A key sent as false counts as not
    // given.
    bool tcp = false, udp = false, sctp = false;
    // Read only to check that it is a string; the text is dropped, and just the key's presence is
    // kept, in parameters.authentication.
    std::string authtoken;
    // The braced list runs all the take calls, left to right, before the loop looks at the first
    // result. Later fields are therefore filled even after an earlier failure, but the error
    // returned is the first in this order and the half-filled parameters are discarded.
    for (auto step : {take(json, "tcp", tcp, read_switch), take(json, "udp", udp, read_switch),
                      take(json, "sctp", sctp, read_switch), take(json, "time", parameters.time_secs, read_count),
                      take(json, "num", parameters.num_bytes, read_count),
                      take(json, "blockcount", parameters.block_count, read_count),
                      take(json, "len", parameters.block_length, read_count),
                      take(json, "reverse", parameters.reverse, read_switch),
                      take(json, "bidirectional", parameters.bidirectional, read_switch),
                      take(json, "bandwidth", parameters.bandwidth, read_count),
                      take(json, "omit", parameters.omit_secs, read_count),
                      take(json, "window", parameters.window, read_count),
                      take(json, "get_server_output", parameters.get_server_output, read_switch),
                      take(json, "udp_counters_64bit", parameters.udp_counters_64bit, read_switch),
                      take(json, "pacing_timer", parameters.pacing_timer_us, read_count),
                      take(json, "MSS", parameters.mss, read_count), take(json, "nodelay", parameters.no_delay, read_switch),
                      take(json, "congestion", parameters.congestion, read_text),
                      take(json, "client_version", parameters.client_version, read_text),
                      take(json, "authtoken", authtoken, read_text), take(json, "fqrate", parameters.fq_rate, read_count)}) {
        if (!step) return fail(fmt::format("Bad test parameters: {}", step.error()));
    }
    // Read at 64 bits and clamped, because take's plain cast would wrap: 4294967297 streams would
    // turn into 1 and slip past a check on the stream count. Clamped, it stays at 4294967295.
    std::uint64_t parallel = 1;
    if (auto step = take(json, "parallel", parallel, read_count); !step)
        return fail(fmt::format("Bad test parameters: {}", step.error()));
    parameters.parallel = static_cast<std::uint32_t>(std::min<std::uint64_t>(parallel, std::numeric_limits<std::uint32_t>::max()));
    // The last protocol key wins, as the clients read it.
    // "tcp" is read for its type only: TCP is what a client gets without any protocol key.
    parameters.protocol = sctp ? Protocol::Sctp : udp ? Protocol::Udp : Protocol::Tcp;
    // Presence alone counts, so an empty token also marks the test as asking for authentication.
    parameters.authentication = json.contains("authtoken");
    return parameters;
}

std::string serialize_parameters(const TestParameters& parameters) {
    Json json;
    switch (parameters.protocol) {
        case Protocol::Tcp: json["tcp"] = true; break;
        case Protocol::Udp: json["udp"] = true; break;
        case Protocol::Sctp: json["sctp"] = true; break;
    }
    json["omit"] = parameters.omit_secs;
    json["time"] = parameters.time_secs;
    json["num"] = parameters.num_bytes;
    json["blockcount"] = parameters.block_count;
    // From here on, zero, false or empty values are mostly left out; parse_parameters then falls
    // back to the same defaults, so the omission loses nothing.
    if (parameters.mss) json["MSS"] = parameters.mss;
    if (parameters.no_delay) json["nodelay"] = true;
    json["parallel"] = parameters.parallel;
    if (parameters.reverse) json["reverse"] = true;
    if (parameters.bidirectional) json["bidirectional"] = true;
    if (parameters.window) json["window"] = parameters.window;
    if (parameters.block_length) json["len"] = parameters.block_length;
    if (parameters.bandwidth) json["bandwidth"] = parameters.bandwidth;
    if (parameters.fq_rate) json["fqrate"] = parameters.fq_rate;
    if (parameters.pacing_timer_us) json["pacing_timer"] = parameters.pacing_timer_us;
    if (!parameters.congestion.empty()) json["congestion"] = parameters.congestion;
    // Written as the number 1 while the switches above are written as true; read_switch takes both
    // forms.
    if (parameters.get_server_output) json["get_server_output"] = 1;
    if (parameters.udp_counters_64bit) json["udp_counters_64bit"] = 1;
    json["client_version"] = parameters.client_version;
    return dump(json);
}

Result<TestResults> parse_results(std::string_view json_text) {
    auto document = parse_object(json_text, "test results");
    if (!document) return fail(document.error());
    const Json& json = *document;
    TestResults results;
    // As with the parameters, every key is read before the first failure is reported. Only
    // congestion_used may be missing here, and it then stays empty.
    for (auto step : {take_required(json, "cpu_util_total", results.cpu_util_total, read_real),
                      take_required(json, "cpu_util_user", results.cpu_util_user, read_real),
                      take_required(json, "cpu_util_system", results.cpu_util_system, read_real),
                      take_required(json, "sender_has_retransmits", results.sender_has_retransmits, read_signed),
                      take(json, "congestion_used", results.congestion_used, read_text)}) {
        if (!step) return fail(fmt::format("Bad test results: {}", step.error()));
    }
    // Going through a local keeps the field unset when the key is missing, so a server that sent
    // no output can be told from one that sent an empty text.
    if (json.contains("server_output_text")) {
        std::string text;
        if (auto step = take(json, "server_output_text", text, read_text); !step)
            return fail(fmt::format("Bad test results: {}", step.error()));
        results.server_output_text = std::move(text);
    }
    const auto streams = json.find("streams");
    // The array must be there, but it may be empty, which gives results without streams. One bad
    // entry in it fails the whole message.
    if (streams == json.end() || !streams->is_array()) return fail("Bad test results: \"streams\" must be an array");
    for (const Json& stream : *streams) {
        if (!stream.is_object()) return fail("Bad test results: each stream must be a JSON object");
        StreamResult result;
        // The omitted counters and the two times may be missing and then stay 0; the other keys
        // are needed for a stream to be accepted.
        for (auto step : {take_required(stream, "id", result.id, read_signed),
                          take_required(stream, "bytes", result.bytes, read_count),
                          take_required(stream, "retransmits", result.retransmits, read_signed),
                          take_required(stream, "jitter", result.jitter, read_real),
                          take_required(stream, "errors", result.errors, read_signed),
                          take(stream, "omitted_errors", result.omitted_errors, read_signed),
                          take_required(stream, "packets", result.packets, read_signed),
                          take(stream, "omitted_packets", result.omitted_packets, read_signed),
                          take(stream, "start_time", result.start_time, read_real),
                          take(stream, "end_time", result.end_time, read_real)}) {
            if (!step) return fail(fmt::format("Bad test results: {}", step.error()));
        }
        // Left unset when the key is missing, so "not reported" stays distinct from a reported
        // count of 0.
        if (stream.contains("out_of_order")) {
            std::int64_t out_of_order = 0;
            if (auto step = take(stream, "out_of_order", out_of_order, read_signed); !step)
                return fail(fmt::format("Bad test results: {}", step.error()));
            result.out_of_order = out_of_order;
        }
        results.streams.push_back(result);
    }
    return results;
}

std::string serialize_results(const TestResults& results) {
    Json json;
    json["cpu_util_total"] = results.cpu_util_total;
    json["cpu_util_user"] = results.cpu_util_user;
    json["cpu_util_system"] = results.cpu_util_system;
    json["sender_has_retransmits"] = results.sender_has_retransmits;
    if (!results.congestion_used.empty()) json["congestion_used"] = results.congestion_used;
    if (results.server_output_text) json["server_output_text"] = *results.server_output_text;
    Json streams = Json::array();
    for (const auto& stream : results.streams) {
        // The JSON library turns this list into an object because each element is a pair that
        // starts with a string.
        Json entry{{"id", stream.id},
                   {"bytes", stream.bytes},
                   {"retransmits", stream.retransmits},
                   {"jitter", stream.jitter},
                   {"errors", stream.errors},
                   {"omitted_errors", stream.omitted_errors},
                   {"packets", stream.packets},
                   {"omitted_packets", stream.omitted_packets},
                   {"start_time", stream.start_time},
                   {"end_time", stream.end_time}};
        // Written only when known, matching the way parse_results leaves it unset.
        if (stream.out_of_order) entry["out_of_order"] = *stream.out_of_order;
        streams.push_back(std::move(entry));
    }
    json["streams"] = std::move(streams);
    return dump(json);
}

// Fixed to little-endian on any host, sending 39 38 37 36; is_udp_connect_reply relies on this
// when it reads answers in that order only.
UdpConnectBytes udp_connect_request() { return le_bytes(UDP_CONNECT_MSG); }

std::optional<UdpConnectBytes> udp_connect_reply(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != UDP_CONNECT_SIZE) return std::nullopt;
    // Peers write the number in their own byte order: answer in the order and generation asked.
    const auto little = get_le32(datagram.data());
    // The datagram is read both ways because nothing in it names its order. Bytes 39 38 37 36
    // match as little-endian and are answered with 36 37 38 39; bytes 36 37 38 39 match as
    // big-endian and are answered with 39 38 37 36.
    const auto big = get_be32(datagram.data());
    if (little == UDP_CONNECT_MSG) return le_bytes(UDP_CONNECT_REPLY);
    if (big == UDP_CONNECT_MSG) return be_bytes(UDP_CONNECT_REPLY);
    if (little == LEGACY_UDP_CONNECT_MSG) return le_bytes(LEGACY_UDP_CONNECT_REPLY);
    if (big == LEGACY_UDP_CONNECT_MSG) return be_bytes(LEGACY_UDP_CONNECT_REPLY);
    return std::nullopt;
}

bool is_udp_connect_reply(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != UDP_CONNECT_SIZE) return false;
    // In the other byte order the current reply reads as the request itself: only the order the
    // request was written in counts.
    const auto little = get_le32(datagram.data());
    // The current reply arrives as 36 37 38 39. Accepting big-endian as well would make 39 38 37
    // 36, the request's own bytes, pass for a reply.
    return little == UDP_CONNECT_REPLY || little == LEGACY_UDP_CONNECT_REPLY;
}

std::optional<DatagramHeader> parse_datagram_header(std::span<const std::uint8_t> datagram, bool counters_64bit) {
    // Only a minimum size: what follows the header is payload and is not looked at. The check also
    // guards the fixed offsets below.
    if (datagram.size() < datagram_header_size(counters_64bit)) return std::nullopt;
    DatagramHeader header;
    header.sec = get_be32(&datagram[0]);
    header.usec = get_be32(&datagram[4]);
    // The 64-bit form puts the high half first: words 1 and 2 give 4294967298. Both ends must use
    // the same form, because sequence 1 written in 64 bits would read as 0 in the 32-bit form.
    header.sequence = counters_64bit ? (std::uint64_t{get_be32(&datagram[8])} << 32) | get_be32(&datagram[12])
                                     : get_be32(&datagram[8]);
    return header;
}

// Does not check the size, so a buffer shorter than the header would be written past its end.
// Bytes after the header are left untouched.
void write_datagram_header(std::span<std::uint8_t> datagram, const DatagramHeader& header, bool counters_64bit) {
    put_be32(&datagram[0], header.sec);
    put_be32(&datagram[4], header.usec);
    if (counters_64bit) {
        put_be32(&datagram[8], static_cast<std::uint32_t>(header.sequence >> 32));
        put_be32(&datagram[12], static_cast<std::uint32_t>(header.sequence));
    } else {
        // Only the low 32 bits are sent, so sequence 4294967296 goes out as 0.
        put_be32(&datagram[8], static_cast<std::uint32_t>(header.sequence));
    }
}

// The span is not copied, so its memory must stay valid until the coroutine finishes. On failure
// part of it may already be overwritten.
asio::awaitable<Result<void>> read_exact(asio::ip::tcp::socket& socket, std::span<std::uint8_t> bytes, Limit limit) {
    auto outcome = co_await core::within(asio::async_read(socket, asio::buffer(bytes.data(), bytes.size()), tuple_awaitable),
                                         limit);
    // An empty outcome means the limit ran out first; otherwise it holds the read's own error
    // code, and an early close is such an error even if some bytes came.
    if (!outcome) co_return fail(timed_out(limit));
    const auto& [ec, length] = *outcome;
    if (ec) co_return fail(closed_or(ec));
    co_return ok();
}

// Succeeds only once all the bytes are handed to the socket. After a failure some may already have
// been sent, so the peer can be left in the middle of a message.
asio::awaitable<Result<void>> write_bytes(asio::ip::tcp::socket& socket, std::span<const std::uint8_t> bytes,
                                          Limit limit) {
    auto outcome = co_await core::within(
        asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), tuple_awaitable), limit);
    if (!outcome) co_return fail("could not send within " + seconds_text(limit));
    const auto& [ec, length] = *outcome;
    if (ec) co_return fail(closed_or(ec));
    co_return ok();
}

asio::awaitable<Result<State>> read_state(asio::ip::tcp::socket& socket, Limit limit) {
    std::array<std::uint8_t, 1> byte{};
    auto read = co_await read_exact(socket, byte, limit);
    if (!read) co_return fail(read.error());
    // The byte is reinterpreted as signed, so 0xFE becomes -2, SERVER_ERROR. It is not checked
    // against the known states; the caller has to deal with unexpected values.
    co_return static_cast<State>(byte[0]);
}

asio::awaitable<Result<void>> write_state(asio::ip::tcp::socket& socket, State state, Limit limit) {
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(state)};
    // Awaited here rather than handed back as an awaitable, because the one-byte array lives in
    // this coroutine's frame and must outlast the write.
    co_return co_await write_bytes(socket, byte, limit);
}

namespace {

// Unlimited in time only: the size is held to max_bytes, and read_json wraps the call in its time
// limit.
asio::awaitable<Result<std::string>> read_json_unlimited(asio::ip::tcp::socket& socket, std::uint32_t max_bytes) {
    std::array<std::uint8_t, JSON_LENGTH_SIZE> prefix{};
    auto [prefix_ec, prefix_read] = co_await asio::async_read(socket, asio::buffer(prefix), tuple_awaitable);
    if (prefix_ec) co_return fail(closed_or(prefix_ec));
    // The announced length is checked before the text is allocated, so a peer cannot make this
    // side reserve more than max_bytes.
    auto length = parse_json_length(prefix, max_bytes);
    if (!length) co_return fail(length.error());
    std::string text(*length, '\0');
    auto [text_ec, text_read] = co_await asio::async_read(socket, asio::buffer(text), tuple_awaitable);
    if (text_ec) co_return fail(closed_or(text_ec));
    co_return text;
}

}  // namespace

asio::awaitable<Result<std::string>> read_json(asio::ip::tcp::socket& socket, Limit limit, std::uint32_t max_bytes) {
    // One limit for the whole message: a peer that trickles a byte at a time gains nothing.
    auto text = co_await core::within(read_json_unlimited(socket, max_bytes), limit);
    // Two layers are told apart: an empty outer value means the limit ran out, while a failure
    // inside, such as a closed connection or a refused length, is passed on unchanged below.
    if (!text) co_return fail(timed_out(limit));
    co_return std::move(*text);
}

asio::awaitable<Result<void>> write_json(asio::ip::tcp::socket& socket, std::string_view text, Limit limit) {
    // Prefix and text go out from one buffer in a single write under one limit. The buffer is a
    // local that must live until that write ends, hence the co_await below.
    const auto framed = frame_json(text);
    co_return co_await write_bytes(socket, {reinterpret_cast<const std::uint8_t*>(framed.data()), framed.size()}, limit);
}

}  // namespace tavrolin::app::iperf3
