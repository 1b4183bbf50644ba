/*
 * Pins down the bytes and JSON exchanged with iperf3 peers: cookies, length-prefixed JSON, error
 * numbers, parameters, results, UDP set-up and datagram headers. Most tests feed literal messages,
 * many of them recorded from iperf3 3.12, through one parse or write function and compare the
 * outcome, so a changed expectation here means a changed wire format. Only the last test opens
 * sockets, with a second thread running the io_context while the test thread plays the client.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "app/iperf3/wire.hpp"
#include "tests/support/async.hpp"

namespace tavrolin::app::iperf3 {
namespace {

// The view keeps its length, so a NUL inside a std::string survives the copy.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Iperf3Wire, CookiesAreThirtySixLettersOfTheAlphabetAndANul) {
    const auto cookie = make_cookie();
    EXPECT_TRUE(is_valid_cookie(cookie));
    EXPECT_EQ(cookie_text(cookie).size(), 36u);
    // Two cookies made in a row must differ, since a cookie tells one test from another.
    EXPECT_NE(cookie_text(make_cookie()), cookie_text(cookie));

    struct Case {
        // The NUL is part of the 37 bytes. It is appended to a std::string because building one
        // from a bare literal would stop at the first NUL.
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {std::string("stuixlkbad6ld7jl7mp646mtqkauv232w2un") + '\0', true},  // from iperf3 3.12
        {"stuixlkbad6ld7jl7mp646mtqkauv232w2un", false},                     // no NUL
        {std::string("stuixlkbad6ld7jl7mp646mtqkauv232w2u") + '\0', false},   // one short
        {std::string("Stuixlkbad6ld7jl7mp646mtqkauv232w2un") + '\0', false},  // upper case
        {std::string("stuixlkbad6ld7jl7mp646mtqkauv232w2u1") + '\0', false},  // 1 is not in the alphabet
        {std::string("stuixlkbad6ld7jl7mp646mtqkauv232w2u8") + '\0', false},
        {"UPLOAD 10\nxxxxxxxxxxxxxxxxxxxxxxxxxxx", false},
        {std::string(37, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(is_valid_cookie(bytes_of(c.bytes)), c.valid);
    }
}

TEST(Iperf3Wire, JsonFramesCarryABigEndianLengthWithinTheLimit) {
    // The explicit size of 6 is needed because the text begins with NULs. The prefix counts only
    // the JSON, 2 bytes here, and not itself.
    EXPECT_EQ(frame_json("{}"), std::string("\0\0\0\x02{}", 6));
    struct Case {
        std::array<std::uint8_t, 4> prefix;
        std::optional<std::uint32_t> length;
    };
    // The limit is inclusive: {0, 4, 0, 0} is 4 * 65536 = 262144 and passes, one more is refused.
    // A length of 0 is refused too, as no JSON text is empty.
    const std::vector<Case> cases = {
        {{0, 0, 0, 195}, 195},
        {{0, 0, 1, 0}, 256},
        {{0, 4, 0, 0}, MAX_JSON_BYTES},
        {{0, 4, 0, 1}, std::nullopt},
        {{0xff, 0xff, 0xff, 0xff}, std::nullopt},
        {{0, 0, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.prefix));
        const auto length = parse_json_length(c.prefix);
        // Stops the test on a mismatch, so that the dereference below never touches an empty
        // value.
        ASSERT_EQ(length.has_value(), c.length.has_value());
        if (c.length) {
            EXPECT_EQ(*length, *c.length);
        }
    }
    // The error reports the length the peer announced, which shows that the prefix was decoded
    // before it was refused.
    EXPECT_EQ(parse_json_length(std::array<std::uint8_t, 4>{0, 4, 0, 1}).error(),
              "The JSON message of 262145 bytes is longer than 262144 bytes");
}

TEST(Iperf3Wire, ServerErrorsCarryTwoNetworkOrderNumbers) {
    const auto bytes = server_error_bytes(ERROR_AUTHENTICATION, 22);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 9>{0xfe, 0, 0, 0, 142, 0, 0, 0, 22}));
    // The parser takes the 8 bytes after the leading 0xfe, because a reader has already consumed
    // that byte to learn that an error follows.
    const auto numbers = parse_server_error(std::span<const std::uint8_t, 8>(bytes.data() + 1, 8));
    EXPECT_EQ(numbers.error, 142);
    EXPECT_EQ(numbers.system_errno, 22);
}

struct ParametersCase {
    std::string json;
    bool valid;
    // Left at its defaults for invalid cases, where it is never compared.
    TestParameters expected{};
};

TEST(Iperf3Wire, ParametersAsClientsSendThem) {
    TestParameters reverse_two;  // iperf3 3.12: -t 3 -P 2 -R -l 1000 -O 1 -w 100K -C cubic --get-server-output
    reverse_two.time_secs = 3;
    reverse_two.omit_secs = 1;
    reverse_two.parallel = 2;
    reverse_two.reverse = true;
    // The client's 100K arrives as 100 * 1024 bytes.
    reverse_two.window = 102400;
    reverse_two.block_length = 1000;
    reverse_two.pacing_timer_us = 1000;
    reverse_two.congestion = "cubic";
    reverse_two.get_server_output = true;
    reverse_two.client_version = "3.12";

    TestParameters udp_bidir;  // iperf3 3.12: --bidir -k 100 --udp-counters-64bit -u -l 1200
    udp_bidir.protocol = Protocol::Udp;
    udp_bidir.block_count = 100;
    udp_bidir.bidirectional = true;
    udp_bidir.block_length = 1200;
    udp_bidir.bandwidth = 1048576;
    udp_bidir.pacing_timer_us = 1000;
    udp_bidir.udp_counters_64bit = true;
    udp_bidir.client_version = "3.12";

    TestParameters bytes_udp;
    bytes_udp.protocol = Protocol::Udp;
    // This is 10 * 2^30, more than 32 bits can hold, so the byte count must be parsed as a 64-bit
    // number.
    bytes_udp.num_bytes = 10737418240;
    // The JSON for this case has no "parallel" key, so a missing one must be read as 1 stream.
    bytes_udp.parallel = 1;

    TestParameters sctp;
    sctp.protocol = Protocol::Sctp;
    sctp.time_secs = 10;

    TestParameters secret;
    secret.time_secs = 10;
    // The mere presence of "authtoken" sets this flag. Parsing still succeeds, and turning the
    // test down is left to refusal_for, which can then answer with the matching error number.
    secret.authentication = true;
    secret.fq_rate = 1000;

    TestParameters odd_numbers;  // numbers written as doubles, unknown keys, switches as numbers
    // The case sends 5.9: fractions are cut off, not rounded.
    odd_numbers.time_secs = 5;
    odd_numbers.parallel = 4;
    odd_numbers.reverse = false;
    odd_numbers.no_delay = true;
    odd_numbers.mss = 1400;

    // Unknown keys are skipped, even nested ones, so newer clients still parse. A known key of the
    // wrong type, a negative count, a number too large for a double, a top level that is not an
    // object, cut-off JSON and bytes that are not UTF-8 each make the whole message invalid.
    const std::vector<ParametersCase> cases = {
        {R"({"tcp":true,"omit":1,"time":3,"num":0,"blockcount":0,"parallel":2,"reverse":true,"window":102400,"len":1000,"pacing_timer":1000,"congestion":"cubic","get_server_output":1,"client_version":"3.12"})",
         true, reverse_two},
        {R"({"udp":true,"omit":0,"time":0,"num":0,"blockcount":100,"parallel":1,"bidirectional":true,"len":1200,"bandwidth":1048576,"pacing_timer":1000,"udp_counters_64bit":1,"client_version":"3.12"})",
         true, udp_bidir},
        {R"({"udp":true,"num":10737418240})", true, bytes_udp},
        {R"({"sctp":true,"time":10})", true, sctp},
        {R"({"tcp":true,"time":10,"authtoken":"abc","fqrate":1000})", true, secret},
        {R"({"time":5.9,"parallel":4.0,"reverse":0,"nodelay":1,"MSS":1400,"title":"x","extra_data":"y","repeating_payload":1,"future_key":{"a":[1]}})",
         true, odd_numbers},
        {R"({"time":-1})", false},
        {R"({"time":"10"})", false},
        {R"({"parallel":1e400})", false},
        {R"({"reverse":"yes"})", false},
        {R"({"client_version":3.12})", false},
        {R"([1,2])", false},
        {R"({"tcp":true)", false},
        {"", false},
        {"\xff\xfe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto parsed = parse_parameters(c.json);
        ASSERT_EQ(parsed.has_value(), c.valid);
        // A refused message has no parameters to compare.
        if (!c.valid) continue;
        const auto& p = *parsed;
        const auto& e = c.expected;
        // Fields are compared one by one so that a failure names the field. A field added to
        // TestParameters goes unchecked until it gets a line here.
        EXPECT_EQ(p.protocol, e.protocol);
        EXPECT_EQ(p.time_secs, e.time_secs);
        EXPECT_EQ(p.num_bytes, e.num_bytes);
        EXPECT_EQ(p.block_count, e.block_count);
        EXPECT_EQ(p.parallel, e.parallel);
        EXPECT_EQ(p.block_length, e.block_length);
        EXPECT_EQ(p.reverse, e.reverse);
        EXPECT_EQ(p.bidirectional, e.bidirectional);
        EXPECT_EQ(p.bandwidth, e.bandwidth);
        EXPECT_EQ(p.omit_secs, e.omit_secs);
        EXPECT_EQ(p.window, e.window);
        EXPECT_EQ(p.get_server_output, e.get_server_output);
        EXPECT_EQ(p.udp_counters_64bit, e.udp_counters_64bit);
        EXPECT_EQ(p.pacing_timer_us, e.pacing_timer_us);
        EXPECT_EQ(p.mss, e.mss);
        EXPECT_EQ(p.no_delay, e.no_delay);
        EXPECT_EQ(p.congestion, e.congestion);
        EXPECT_EQ(p.client_version, e.client_version);
        EXPECT_EQ(p.authentication, e.authentication);
        EXPECT_EQ(p.fq_rate, e.fq_rate);
    }
    // The message names the offending key and the rule it broke.
    EXPECT_EQ(parse_parameters(R"({"time":"10"})").error(), "Bad test parameters: \"time\" must be a whole number of at least 0");
}

TEST(Iperf3Wire, ParametersAreWrittenInTheClientsOwnShape) {
    TestParameters parameters;
    parameters.time_secs = 5;
    parameters.block_length = 131072;
    parameters.pacing_timer_us = 1000;
    parameters.client_version = "3.12";
    // Byte for byte what iperf3 3.12 sends for `-t 5`.
    EXPECT_EQ(serialize_parameters(parameters),
              R"({"tcp":true,"omit":0,"time":5,"num":0,"blockcount":0,"parallel":1,"len":131072,"pacing_timer":1000,"client_version":"3.12"})");
    // The exact text above shows that unset switches, window and bandwidth are left out, while
    // zero counts such as "num" are written. This second half sets some of the optional keys and
    // checks them by reading the text back, so it does not depend on their order.
    parameters.protocol = Protocol::Udp;
    parameters.bidirectional = true;
    parameters.bandwidth = 50000000;
    parameters.udp_counters_64bit = true;
    parameters.get_server_output = true;
    auto back = parse_parameters(serialize_parameters(parameters));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->protocol, Protocol::Udp);
    EXPECT_TRUE(back->bidirectional);
    EXPECT_EQ(back->bandwidth, 50000000u);
    EXPECT_TRUE(back->udp_counters_64bit);
    EXPECT_TRUE(back->get_server_output);
}

TEST(Iperf3Wire, ResultsRoundTripAndNeedWhatClientsNeed) {
    TestResults results;
    results.cpu_util_total = 12.5;
    results.cpu_util_user = 2.5;
    results.cpu_util_system = 10;
    results.sender_has_retransmits = 1;
    results.congestion_used = "cubic";
    results.server_output_text = "Accepted connection\n";
    // The values are positional and must follow the struct's field order. The byte count exceeds
    // 32 bits, the end time needs microseconds, and the missing last value must come back as
    // missing, not as 0.
    results.streams.push_back({1, 123456789012, 3, 0, 0, 0, 0, 0, 0, 10.000125, std::nullopt});
    // Here -1 stands for a retransmit count that is not known, and the last value is an
    // out-of-order count of 4.
    results.streams.push_back({3, 5, -1, 0.000125, 2, 0, 100, 0, 0, 10, 4});
    const auto text = serialize_results(results);
    // Compares key order and number format as well as values: a whole double is written as 10.0.
    EXPECT_TRUE(text.starts_with(
        R"({"cpu_util_total":12.5,"cpu_util_user":2.5,"cpu_util_system":10.0,"sender_has_retransmits":1,"congestion_used":"cubic",)"))
        << text;
    const auto back = parse_results(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->server_output_text, results.server_output_text);
    ASSERT_EQ(back->streams.size(), 2u);
    EXPECT_EQ(back->streams[0].bytes, 123456789012u);
    EXPECT_EQ(back->streams[0].retransmits, 3);
    EXPECT_DOUBLE_EQ(back->streams[0].end_time, 10.000125);
    EXPECT_EQ(back->streams[1].id, 3);
    EXPECT_EQ(back->streams[1].errors, 2);
    EXPECT_EQ(back->streams[1].packets, 100);
    EXPECT_DOUBLE_EQ(back->streams[1].jitter, 0.000125);
    EXPECT_EQ(back->streams[0].out_of_order, std::nullopt);
    EXPECT_EQ(back->streams[1].out_of_order, 4);

    struct Case {
        std::string json;
        bool valid;
    };
    // The first case must stay first, because it is parsed again by index below. Refused cases
    // lack a required key, such as "cpu_util_total" or a stream's "packets", or hold a wrong type
    // or a negative byte count. A missing "congestion_used" is accepted.
    const std::vector<Case> cases = {
        // iperf3 3.12's own results: no omitted counts, its -1 written as 2^64 - 1.
        {R"({"cpu_util_total":7.81735775555306,"cpu_util_user":0,"cpu_util_system":7.81735775555306,"sender_has_retransmits":18446744073709551615,"congestion_used":"bbr","streams":[{"id":1,"bytes":10485760,"retransmits":18446744073709551615,"jitter":0,"errors":0,"packets":0,"start_time":0,"end_time":0.020059}]})",
         true},
        {R"({"cpu_util_total":1,"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1,"streams":[]})", true},
        // What iperf3 3.12's server sends for a side that only received: its unsigned -1 as a double.
        {R"({"cpu_util_total":1,"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":1.8446744073709552e+19,"streams":[]})", true},
        {R"({"cpu_util_total":1,"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1,"streams":[],"server_output_json":{"x":1}})", true},
        {R"({"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1,"streams":[]})", false},
        {R"({"cpu_util_total":1,"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1})", false},
        {R"({"cpu_util_total":1,"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1,"streams":{}})", false},
        {R"({"cpu_util_total":1,"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1,"streams":[1]})", false},
        {R"({"cpu_util_total":1,"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1,"streams":[{"id":1,"bytes":-5,"retransmits":0,"jitter":0,"errors":0,"packets":0}]})", false},
        {R"({"cpu_util_total":1,"cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1,"streams":[{"id":1,"bytes":5,"retransmits":0,"jitter":0,"errors":0}]})", false},
        {R"({"cpu_util_total":"1","cpu_util_user":0,"cpu_util_system":1,"sender_has_retransmits":-1,"streams":[]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(parse_results(c.json).has_value(), c.valid);
    }
    const auto from_3_12 = parse_results(cases[0].json);
    ASSERT_TRUE(from_3_12.has_value());
    // The peer's 18446744073709551615 is -1 printed as unsigned, and it must come back as -1
    // rather than as a huge count.
    EXPECT_EQ(from_3_12->sender_has_retransmits, -1);
    EXPECT_EQ(from_3_12->streams[0].retransmits, -1);
    EXPECT_EQ(from_3_12->congestion_used, "bbr");
}

TEST(Iperf3Wire, UdpSetUpIsAnsweredInTheOrderAndGenerationAsked) {
    struct Case {
        std::vector<std::uint8_t> request;
        std::optional<std::vector<std::uint8_t>> reply;
    };
    // A reply uses the byte order of its request: reversing the four request bytes reverses the
    // reply. The older pair follows the same rule with other values. A request must be exactly 4
    // bytes long, so "98765" and an empty one get no reply.
    const std::vector<Case> cases = {
        {bytes_of("9876"), bytes_of("6789")},  // what iperf3 3.12 on x86 sends, and accepts
        {bytes_of("6789"), bytes_of("9876")},  // a big-endian peer
        {{0x15, 0xcd, 0x5b, 0x07}, std::vector<std::uint8_t>{0xb1, 0x68, 0xde, 0x3a}},  // older peers
        {{0x07, 0x5b, 0xcd, 0x15}, std::vector<std::uint8_t>{0x3a, 0xde, 0x68, 0xb1}},
        {bytes_of("98765"), std::nullopt},
        {bytes_of("abcd"), std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.request));
        const auto reply = udp_connect_reply(c.request);
        ASSERT_EQ(reply.has_value(), c.reply.has_value());
        if (!reply) continue;
        EXPECT_EQ(std::vector<std::uint8_t>(reply->begin(), reply->end()), *c.reply);
    }
    // "6789" is a valid reply here but also a big-endian peer's request above. The bytes alone do
    // not tell which, so the caller's role decides which function to use.
    EXPECT_TRUE(is_udp_connect_reply(bytes_of("6789")));
    EXPECT_TRUE(is_udp_connect_reply(std::vector<std::uint8_t>{0xb1, 0x68, 0xde, 0x3a}));
    const auto request = udp_connect_request();
    EXPECT_EQ(std::string(request.begin(), request.end()), "9876");
    // A peer that merely echoes the request has not answered it.
    EXPECT_FALSE(is_udp_connect_reply(request));
}

TEST(Iperf3Wire, DatagramHeadersCarrySendTimeAndSequence) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool counters_64bit;
        std::optional<DatagramHeader> header;
    };
    // Every number is big-endian, so 00 00 01 3d is 256 + 61 = 317. With 64-bit counters the high
    // half of the sequence comes first: 1 then 7 gives 0x100000007. The header takes 12 or 16
    // bytes; anything shorter is refused, and bytes after it, like the 0xc6 in the first case, are
    // ignored.
    const std::vector<Case> cases = {
        // The first three datagrams iperf3 3.12 sent with -u -l 100.
        {{0x00, 0x00, 0x01, 0x3d, 0x00, 0x04, 0x8e, 0x42, 0x00, 0x00, 0x00, 0x01, 0xc6}, false,
         DatagramHeader{317, 298562, 1}},
        {{0x00, 0x00, 0x01, 0x3d, 0x00, 0x04, 0x96, 0x92, 0x00, 0x00, 0x00, 0x03}, false, DatagramHeader{317, 300690, 3}},
        {{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 7}, true, DatagramHeader{1, 2, 0x100000007}},
        {{0, 0, 0, 1, 0, 0, 0, 2, 0xff, 0xff, 0xff, 0xff}, false, DatagramHeader{1, 2, 0xffffffff}},
        {{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, false, std::nullopt},
        {{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const auto header = parse_datagram_header(c.bytes, c.counters_64bit);
        ASSERT_EQ(header.has_value(), c.header.has_value());
        if (!header) continue;
        EXPECT_EQ(header->sec, c.header->sec);
        EXPECT_EQ(header->usec, c.header->usec);
        EXPECT_EQ(header->sequence, c.header->sequence);
        std::vector<std::uint8_t> written(datagram_header_size(c.counters_64bit));
        write_datagram_header(written, *header, c.counters_64bit);
        // Only the header's length is compared, so payload bytes in the case do not matter. The
        // successful parse above ensures that the case holds at least that many.
        EXPECT_TRUE(std::equal(written.begin(), written.end(), c.bytes.begin()));
    }
}

// What read_json gave, as one text: the message, or "error: " and the error.
boost::asio::awaitable<std::string> read_json_text(boost::asio::ip::tcp::socket& socket, Limit limit) {
    auto text = co_await read_json(socket, limit);
    co_return text ? *text : "error: " + text.error();
}

// The socket steps against a real peer on loopback: what arrives, a peer that closes, a peer that
// stays silent, and a length beyond the limit.
TEST(Iperf3Wire, ControlStepsEndOnDataCloseSilenceOrOversize) {
    namespace asio = boost::asio;
    using asio::ip::tcp;
    asio::io_context context;
    // Must exist before the thread starts; with no work pending, run() would return at once and
    // nothing would drive the reads.
    auto guard = asio::make_work_guard(context);
    std::jthread runner([&context] { context.run(); });
    // Port 0 lets the system choose a free port, which the client then reads from
    // local_endpoint().
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));

    struct Case {
        std::string sent;
        bool close_after;
        std::string outcome;  // the text, or "error: ..." for the error
    };
    // The two cut-off cases announce 9 bytes but send 4, so they differ only in whether the peer
    // then closes. The oversize case sends just a prefix, 0x7f000000 = 2130706432, and must fail
    // on that alone instead of waiting for the time limit.
    const std::vector<Case> cases = {
        {frame_json(R"({"a":1})"), false, R"({"a":1})"},
        {std::string("\0\0\0\x09{\"a\"", 8), true, "error: the connection closed"},
        {std::string("\0\0\0\x09{\"a\"", 8), false, "error: nothing arrived within 0.3 s"},
        {std::string("\x7f\0\0\0", 4), false, "error: The JSON message of 2130706432 bytes is longer than 262144 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        tcp::socket client(context);
        // Connecting before accepting works on one thread because the listening socket queues the
        // connection.
        client.connect(acceptor.local_endpoint());
        tcp::socket served = acceptor.accept();
        asio::write(client, asio::buffer(c.sent));
        // Ends only the sending side, so the reader sees the end of the stream. In the other cases
        // the client stays open and silent.
        if (c.close_after) client.shutdown(tcp::socket::shutdown_send);
        // The coroutine holds a reference to `served`, so the socket must outlive the call;
        // blocking until the result is there ensures that.
        EXPECT_EQ(tavrolin::testing::run_blocking(context.get_executor(),
                                                  read_json_text(served, std::chrono::milliseconds(300))),
                  c.outcome);
    }
    // Lets run() return. The jthread is destroyed before the guard and joins on destruction, so
    // without this reset the test would never end.
    guard.reset();
}

}  // namespace
}  // namespace tavrolin::app::iperf3
