#pragma once
// The iperf3 protocol's bytes, for both ends: the control connection's one-byte states, the cookie
// that names a test, length-prefixed JSON messages (test parameters, results) and the header of a
// UDP payload datagram. Pure functions over bytes, plus the few socket steps every exchange needs,
// each under a time limit.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/result.hpp"

namespace tavrolin::app::iperf3 {

inline constexpr std::uint16_t DEFAULT_PORT = 5201;

// One signed byte per state; the server drives, the client answers with a few of its own.
using State = std::int8_t;
inline constexpr State TEST_START = 1;
inline constexpr State TEST_RUNNING = 2;
inline constexpr State TEST_END = 4;
inline constexpr State PARAM_EXCHANGE = 9;
inline constexpr State CREATE_STREAMS = 10;
inline constexpr State SERVER_TERMINATE = 11;
inline constexpr State CLIENT_TERMINATE = 12;
inline constexpr State EXCHANGE_RESULTS = 13;
inline constexpr State DISPLAY_RESULTS = 14;
inline constexpr State IPERF_START = 15;
inline constexpr State IPERF_DONE = 16;
inline constexpr State ACCESS_DENIED = -1;
inline constexpr State SERVER_ERROR = -2;

// The error numbers a SERVER_ERROR carries that this side sends or names; the client prints its
// own text for each.
inline constexpr std::int32_t ERROR_DURATION = 5;           // duration too long
inline constexpr std::int32_t ERROR_STREAM_COUNT = 6;       // too many parallel streams
inline constexpr std::int32_t ERROR_BLOCK_SIZE = 7;         // block size too large
inline constexpr std::int32_t ERROR_BUFFER_SIZE = 8;        // socket buffer too large
inline constexpr std::int32_t ERROR_OMIT = 12;              // bogus omit
inline constexpr std::int32_t ERROR_NOT_IMPLEMENTED = 13;   // not implemented yet
inline constexpr std::int32_t ERROR_NO_SCTP = 18;           // no SCTP support
inline constexpr std::int32_t ERROR_UDP_BLOCK_SIZE = 20;    // UDP block size invalid
inline constexpr std::int32_t ERROR_REVERSE_BIDIR = 25;     // both reverse and bidirectional
inline constexpr std::int32_t ERROR_RECEIVE_COOKIE = 106;   // unable to receive the cookie
inline constexpr std::int32_t ERROR_UNKNOWN_MESSAGE = 110;  // an unknown control message
inline constexpr std::int32_t ERROR_RECEIVE_PARAMS = 114;   // unable to receive the parameters
inline constexpr std::int32_t ERROR_RECEIVE_RESULTS = 117;  // unable to receive the results
inline constexpr std::int32_t ERROR_SET_CONGESTION = 134;   // unable to set TCP_CONGESTION
inline constexpr std::int32_t ERROR_AUTHENTICATION = 142;   // test authorisation failed
inline constexpr std::int32_t ERROR_STREAM_ACCEPT = 204;    // unable to accept a stream

// SERVER_ERROR followed by the error number and the system's errno, both in network order.
inline constexpr std::size_t SERVER_ERROR_SIZE = 9;
std::array<std::uint8_t, SERVER_ERROR_SIZE> server_error_bytes(std::int32_t error, std::int32_t system_errno = 0);

struct ServerErrorNumbers {
    std::int32_t error = 0;
    std::int32_t system_errno = 0;
};
// The two numbers that follow a SERVER_ERROR byte.
ServerErrorNumbers parse_server_error(std::span<const std::uint8_t, 8> bytes);

// --- cookie -------------------------------------------------------------------------------------

// 36 characters of a-z and 2-7, then a NUL: the client's name for its test, repeated first on
// every TCP data connection.
inline constexpr std::size_t COOKIE_SIZE = 37;
using Cookie = std::array<std::uint8_t, COOKIE_SIZE>;

Cookie make_cookie();
bool is_valid_cookie(std::span<const std::uint8_t> bytes);
std::string_view cookie_text(const Cookie& cookie);  // without the NUL

// --- length-prefixed JSON -----------------------------------------------------------------------

// No message either side sends comes near this (128 streams each way of results, plus a server's
// text output); anything longer is refused before it is read.
inline constexpr std::uint32_t MAX_JSON_BYTES = 256 * 1024;
inline constexpr std::size_t JSON_LENGTH_SIZE = 4;

// The four-byte big-endian length, then the text.
std::string frame_json(std::string_view text);
// The length a prefix announces: refused when zero or above the limit.
Result<std::uint32_t> parse_json_length(std::span<const std::uint8_t, JSON_LENGTH_SIZE> prefix,
                                        std::uint32_t limit = MAX_JSON_BYTES);

// --- test parameters (client to server) ---------------------------------------------------------

enum class Protocol { Tcp, Udp, Sctp };

struct TestParameters {
    Protocol protocol = Protocol::Tcp;
    std::uint64_t time_secs = 0;       // 0 when bytes or blocks end the test
    std::uint64_t num_bytes = 0;       // -n
    std::uint64_t block_count = 0;     // -k
    std::uint32_t parallel = 1;        // -P
    std::uint64_t block_length = 0;    // -l; 0: the side's default
    bool reverse = false;              // -R
    bool bidirectional = false;        // --bidir
    std::uint64_t bandwidth = 0;       // -b, bits per second per stream; 0: unlimited
    std::uint64_t omit_secs = 0;       // -O
    std::uint64_t window = 0;          // -w, socket buffer bytes; 0: the system's
    bool get_server_output = false;
    bool udp_counters_64bit = false;
    std::uint64_t pacing_timer_us = 0;
    std::uint64_t mss = 0;             // -M
    bool no_delay = false;             // -N
    std::string congestion;            // -C
    std::string client_version;
    // Asked for, but not something this side does: each is refused by name.
    bool authentication = false;       // an authtoken
    std::uint64_t fq_rate = 0;         // --fq-rate
};

// Keys this side does not know are ignored; a known key of the wrong type is refused.
Result<TestParameters> parse_parameters(std::string_view json_text);
std::string serialize_parameters(const TestParameters& parameters);

// --- results (each side sends its own after the test) -------------------------------------------

struct StreamResult {
    std::int64_t id = 0;
    std::uint64_t bytes = 0;
    std::int64_t retransmits = -1;     // -1: not known
    double jitter = 0;                 // seconds
    std::int64_t errors = 0;           // datagrams lost
    std::int64_t omitted_errors = 0;
    std::int64_t packets = 0;
    std::int64_t omitted_packets = 0;
    double start_time = 0;             // seconds from the start of the measured time
    double end_time = 0;
    // Not in iperf3's own results: its clients ignore the key, this side's client reads it.
    std::optional<std::int64_t> out_of_order;
};

struct TestResults {
    double cpu_util_total = 0;  // percent
    double cpu_util_user = 0;
    double cpu_util_system = 0;
    std::int64_t sender_has_retransmits = 0;  // 1, 0, or -1 when this side only received
    std::string congestion_used;              // empty: not sent
    std::vector<StreamResult> streams;
    std::optional<std::string> server_output_text;
};

Result<TestResults> parse_results(std::string_view json_text);
std::string serialize_results(const TestResults& results);

// --- UDP ----------------------------------------------------------------------------------------

// The datagram that sets up a UDP stream, and the answer, as the peers put them on the wire. Both
// are a 32-bit number written in the sender's own byte order; older peers use other numbers.
inline constexpr std::size_t UDP_CONNECT_SIZE = 4;
using UdpConnectBytes = std::array<std::uint8_t, UDP_CONNECT_SIZE>;
UdpConnectBytes udp_connect_request();
// The reply to a set-up datagram, in the byte order and generation the request used, or nothing
// when the datagram is no set-up request.
std::optional<UdpConnectBytes> udp_connect_reply(std::span<const std::uint8_t> datagram);
// Whether a datagram answers udp_connect_request() (current or older server).
bool is_udp_connect_reply(std::span<const std::uint8_t> datagram);

// Every payload datagram starts with its send time and a sequence number counted from 1.
struct DatagramHeader {
    std::uint32_t sec = 0;
    std::uint32_t usec = 0;
    std::uint64_t sequence = 0;
};

constexpr std::size_t datagram_header_size(bool counters_64bit) { return counters_64bit ? 16 : 12; }
std::optional<DatagramHeader> parse_datagram_header(std::span<const std::uint8_t> datagram, bool counters_64bit);
// Writes the header at the start of `datagram`, which must hold datagram_header_size bytes.
void write_datagram_header(std::span<std::uint8_t> datagram, const DatagramHeader& header, bool counters_64bit);

// --- control connection steps -------------------------------------------------------------------

using Limit = std::chrono::steady_clock::duration;

boost::asio::awaitable<Result<State>> read_state(boost::asio::ip::tcp::socket& socket, Limit limit);
boost::asio::awaitable<Result<void>> write_state(boost::asio::ip::tcp::socket& socket, State state, Limit limit);
// Exactly `bytes.size()` bytes.
boost::asio::awaitable<Result<void>> read_exact(boost::asio::ip::tcp::socket& socket, std::span<std::uint8_t> bytes,
                                                Limit limit);
boost::asio::awaitable<Result<void>> write_bytes(boost::asio::ip::tcp::socket& socket,
                                                 std::span<const std::uint8_t> bytes, Limit limit);
// One length-prefixed message's text.
boost::asio::awaitable<Result<std::string>> read_json(boost::asio::ip::tcp::socket& socket, Limit limit,
                                                      std::uint32_t max_bytes = MAX_JSON_BYTES);
boost::asio::awaitable<Result<void>> write_json(boost::asio::ip::tcp::socket& socket, std::string_view text,
                                                Limit limit);

}  // namespace tavrolin::app::iperf3
