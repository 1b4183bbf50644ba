// The browser test's pure rules as tables: rates from (time, bytes) series, the pings under load,
// the finished run's grades, the Host check, the routes and the page's messages.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/browser_test/control_messages.hpp"
#include "app/browser_test/host_check.hpp"
#include "app/browser_test/request_rules.hpp"
#include "app/browser_test/run_figures.hpp"
#include "app/netif/dns_search.hpp"

namespace tavrolin::testing {
namespace {

using app::BytesAt;

// 10 Mbit/s is 1250 bytes per millisecond.
std::vector<BytesAt> steady_series(std::int64_t until_ms, std::uint64_t bytes_per_ms, std::int64_t step_ms = 100) {
    std::vector<BytesAt> series;
    // The byte counts are running totals, and until_ms itself is included: 10000 ms at the default
    // step gives 101 samples, the last holding 12,500,000 bytes at 1250 per ms.
    for (std::int64_t t = 0; t <= until_ms; t += step_ms) series.push_back({t, static_cast<std::uint64_t>(t) * bytes_per_ms});
    return series;
}

// The rate comes from two samples alone, the first and the last between 2 s and end_ms: the growth
// of the total between them over the time between them.
TEST(BrowserRates, CountOnlyTheMeasuredWindow) {
    struct Case {
        std::string name;
        std::vector<BytesAt> series;
        std::int64_t end_ms;
        std::optional<double> mbps;
    };
    // A burst in the first two seconds (ramp-up, a proxy's buffer) must not lift the rate.
    auto burst = steady_series(10000, 1250);
    // The jump stays in the running total from 1000 ms on, so both ends of the window carry it and
    // the subtraction cancels it: still 10,000,000 bytes in 8 s.
    for (auto& sample : burst) sample.bytes += sample.elapsed_ms >= 1000 ? 50'000'000 : 0;
    // Reports after the phase's end (tail bytes, a late final report) are outside the window.
    auto late = steady_series(10000, 1250);
    // Taken as the window's last sample, this one would give about 798 Mbit/s instead of 10.
    late.push_back({12000, 999'999'999});
    // In the uneven row the samples at 2300 and 9900 ms are the ends: 9,500,000 bytes in 7600 ms
    // is 10 Mbit/s. The rows without a figure have fewer than two samples in the window or no
    // growth between them, and the answer is then an empty optional, not a rate of 0.
    const std::vector<Case> cases{
        {"steady 10 Mbit/s", steady_series(10000, 1250), 10000, 10.0},
        {"burst before 2 s left out", burst, 10000, 10.0},
        {"reports after the end left out", late, 10000, 10.0},
        {"uneven reports", {{0, 0}, {2300, 1'000'000}, {4300, 3'500'000}, {9900, 10'500'000}}, 10000,
         (10'500'000.0 - 1'000'000.0) * 8 / (7600.0 * 1000)},
        {"nothing after the warm-up", {{0, 0}, {1500, 1000}}, 10000, std::nullopt},
        {"one sample in the window", {{0, 0}, {2500, 1000}}, 10000, std::nullopt},
        {"no bytes in the window", {{0, 0}, {2000, 5000}, {9000, 5000}}, 10000, std::nullopt},
        {"empty", {}, 10000, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rate = app::measured_mbps(c.series, c.end_ms);
        // Both sides must agree on having a figure before either is dereferenced. A mismatch ends
        // the whole test, so later rows do not run.
        ASSERT_EQ(rate.has_value(), c.mbps.has_value()) << c.name;
        if (rate) {
            EXPECT_NEAR(*rate, *c.mbps, 1e-9) << c.name;
        }
    }
}

TEST(BrowserRates, LiveFigureFollowsTheLastSecond) {
    auto series = steady_series(3000, 1250);
    // Each step adds to the total before it, so the faster stretch continues the old series
    // without a jump. An average over all five seconds would be 14 Mbit/s, which is how the check
    // below tells a recent figure from an overall one.
    for (std::int64_t t = 3100; t <= 5000; t += 100) series.push_back({t, series.back().bytes + 250'000});  // 20 Mbit/s
    EXPECT_NEAR(app::recent_mbps(series), 20.0, 1e-9);
    // One sample spans no time. The live figure is then plain 0.0, where the measured rate would
    // be absent.
    EXPECT_EQ(app::recent_mbps({{0, 0}}), 0.0);
}

TEST(BrowserLoadedPings, SkipTheFirstSecondAndCountLateAnswersLost) {
    struct Case {
        std::string name;
        std::vector<app::ProbePing> pings;
        std::int64_t now_ms;
        std::uint32_t samples;
        std::optional<double> p50;
        std::optional<double> loss;
    };
    // Each pair is the time a ping was sent and its round trip, empty while no answer has come. At
    // 5000 ms the ping sent at 1100 has waited 3900 ms and is lost, which makes one of two, 50 %.
    // The one sent at 4500 has waited only 500 ms and counts neither as a sample nor as lost. With
    // nothing counted the loss is absent, not 0.
    const std::vector<Case> cases{
        {"warm-up pings left out", {{0, 500.0}, {900, 500.0}, {1000, 10.0}, {1100, 20.0}, {1200, 30.0}}, 5000, 3, 20.0, 0.0},
        {"later than 2 s is lost", {{1000, 10.0}, {1100, 2500.0}}, 5000, 1, 10.0, 50.0},
        {"unanswered after 2 s is lost", {{1000, 10.0}, {1100, std::nullopt}}, 5000, 1, 10.0, 50.0},
        {"unanswered within 2 s is left out", {{1000, 10.0}, {4500, std::nullopt}}, 5000, 1, 10.0, 0.0},
        {"none counted", {{0, 1.0}}, 5000, 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The last two arguments are the warm-up and the longest wait for an answer, both in ms. A
        // ping sent at exactly 1000 ms is already counted.
        const auto figures = app::loaded_figures(c.pings, c.now_ms, 1000, 2000);
        EXPECT_EQ(figures.samples, c.samples) << c.name;
        EXPECT_EQ(figures.p50_ms, c.p50) << c.name;
        EXPECT_EQ(figures.loss_pct, c.loss) << c.name;
    }
}

// Grades rest on the rise over the idle median, not on the loaded figure itself: 42 ms under load
// minus 2 ms idle gives the 40 ms behind the B.
TEST(BrowserRunResult, GradesWithTheTestsBands) {
    app::BrowserRunFigures figures;
    figures.server_name = "nas";
    figures.idle = *app::summarize_round_trips({1.0, 3.0, 2.0}, app::PING_COUNT);
    figures.download_mbps = 94.1;
    figures.upload_mbps = 93.8;
    figures.download_loaded = app::summarize_loaded({40.0, 42.0, 44.0}, 0);   // +40 ms: B
    figures.upload_loaded = app::summarize_loaded({250.0, 260.0, 270.0}, 0);  // +258 ms: D
    figures.duration_secs = 10;
    figures.streams = 6;
    figures.download_bytes = 1000;
    figures.upload_bytes = 234;
    const auto result = app::assemble_browser_result(figures);
    EXPECT_EQ(result.latency_median_ms, 2.0);
    // The steps between neighbouring round trips in the order given are 2 and 1 ms, mean 1.5.
    // Sorted first, the same values would give 1.0.
    EXPECT_EQ(result.latency_jitter_ms, 1.5);
    EXPECT_EQ(result.download_grade, "B");
    EXPECT_EQ(result.upload_grade, "D");
    // The overall grade here is the worse of the two directions.
    EXPECT_EQ(result.load_grade, "D");
    EXPECT_EQ(result.data_bytes, 1234u);
    // The message is compared as text, so the order of the keys and the form of the numbers (2.0,
    // not 2) are part of what is checked. A field added to the result changes this string too.
    EXPECT_EQ(app::result_message(result),
              R"({"type":"result","result":{"server_name":"nas","download_mbps":94.1,"upload_mbps":93.8,)"
              R"("latency_median_ms":2.0,"latency_jitter_ms":1.5,"download_loaded_p50_ms":42.0,)"
              R"("upload_loaded_p50_ms":260.0,"download_grade":"B","upload_grade":"D","load_grade":"D",)"
              R"("duration_secs":10,"streams":6,"data_bytes":1234}})");
}

TEST(BrowserHostCheck, AcceptsOnlyNamesOfThisComputer) {
    namespace ip = boost::asio::ip;
    // The name is in mixed case and has a domain of its own, and the link-local address carries a
    // scope. The table below expects a match regardless of case, by the first label alone, and for
    // [fe80::1] without the scope.
    const app::ThisComputer computer{"NAS.example.lan",
                                     {ip::make_address("192.168.1.20"), ip::make_address("fd00::5"),
                                      ip::make_address("fe80::1%1")},
                                     {"fritz.box", "lan"}};
    struct Case {
        std::string host;
        bool allowed;
    };
    // A matching first label is not enough: what follows must be one complete known suffix, so
    // nas.fritz.box passes while nas.evil.fritz.box and nas.box fail. An IPv6 address needs its
    // brackets, since its colons could not be told from a port's, and a port must be a number in
    // range.
    const std::vector<Case> cases{
        {"192.168.1.20", true},        {"192.168.1.20:15201", true},  {"[fd00::5]:15201", true},
        {"[fd00::5]", true},           {"[fe80::1]:15201", true},     {"127.0.0.1:15201", true},
        {"[::1]:15201", true},         {"localhost", true},           {"localhost:15201", true},
        {"nas", true},                 {"nas.local", true},           {"Nas.Fritz.Box:15201", true},
        {"nas.local.", true},          {"nas.home.arpa", true},       {"nas.lan", true},
        {"nas.example.lan:15201", true},
        {"nas.attacker.example", false}, {"nas.evil.fritz.box", false}, {"nas.box", false},
        {"nas.arpa", false},           {"nas.local.attacker.example", false},
        {"192.168.1.21", false},       {"[fd00::6]", false},
        {"evil.example", false},       {"nasty.local", false},        {"na", false},
        {"", false},                   {"nas:port", false},           {"fd00::5", false},
        {"[fd00::5", false},           {"[fd00::5]x", false},         {"nas local", false},
        {"localhost.evil.example", false}, {"localhost.example", false}, {"localhost.lan", false},
        {"192.168.1.20:99999999", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::host_names_this_computer(c.host, computer), c.allowed) << c.host;
}

// A computer that calls itself "localhost" gets no wildcard from it.
TEST(BrowserHostCheck, LocalhostTakesNoSuffix) {
    // For an ordinary name the suffixes local, lan and home.arpa would each be accepted; this name
    // must match alone.
    const app::ThisComputer computer{"localhost", {}, {"lan"}};
    for (const std::string host : {"localhost.local", "localhost.lan", "localhost.example", "localhost.home.arpa"})
        EXPECT_FALSE(app::host_names_this_computer(host, computer)) << host;
    // The exact name, with or without a port, still passes.
    EXPECT_TRUE(app::host_names_this_computer("localhost:15201", computer));
}

TEST(DnsSearchList, ReadsTheLastSearchOrDomainLine) {
    struct Case {
        std::string resolv_conf;
        std::vector<std::string> domains;
    };
    // Domains come out in lower case, without their final dot and without repeats. A bad entry is
    // skipped and its neighbours are kept: a..b has an empty label, -x starts with a hyphen and
    // bad/name holds a slash. The keyword must be a whole word, so searchdomain sets nothing, but
    // it may be indented.
    const std::vector<Case> cases{
        {"", {}},
        {"nameserver 192.168.178.1\nsearch fritz.box\n", {"fritz.box"}},
        {"search Home LAN. example.com\n", {"home", "lan", "example.com"}},
        {"domain lan\n", {"lan"}},
        {"domain lan\nsearch fritz.box home\n", {"fritz.box", "home"}},   // the last line wins
        {"search fritz.box\ndomain lan", {"lan"}},
        {"# search commented.example\n; domain also.example\nsearch home\n", {"home"}},
        {"search .\n", {}},                                                 // the root: no list
        {"search\tlan  # the router's\n", {"lan"}},
        {"search a..b -x fine.lan bad/name lan lan\r\n", {"fine.lan", "lan"}},
        {"search lan.. home.\n", {"home"}},                                 // one root dot is dropped, not two
        {"searchdomain lan\nnameserver ::1\n", {}},
        {"options ndots:2\n  search   indented.lan\n", {"indented.lan"}},
    };
    for (const auto& c : cases) EXPECT_EQ(app::search_domains(c.resolv_conf), c.domains) << c.resolv_conf;
}

TEST(BrowserRoutes, PathsAndRunParameters) {
    EXPECT_EQ(app::route_request("/").route, app::Route::Page);
    // The query is cut off before the path is compared.
    EXPECT_EQ(app::route_request("/index.html?x=1").route, app::Route::Page);
    EXPECT_EQ(app::route_request("/assets/index-3f2a.js").route, app::Route::Page);
    // The prefix alone would match the assets; a path with dot segments is refused, not resolved.
    EXPECT_EQ(app::route_request("/assets/../secret").route, app::Route::Unknown);
    EXPECT_EQ(app::route_request("/bridge").route, app::Route::Unknown);
    EXPECT_EQ(app::route_request("/api/control").route, app::Route::Control);
    // Parameters without a meaning here, such as r, are ignored wherever they stand.
    const auto download = app::route_request("/api/download?run=abc&stream=3&r=0.5");
    EXPECT_EQ(download.route, app::Route::Download);
    EXPECT_EQ(download.run, "abc");
    EXPECT_EQ(download.stream, 3u);
    // A bad parameter does not change the route: a stream that is no number is left empty, and the
    // request is still an upload.
    const auto upload = app::route_request("/api/upload?r=1&stream=x&run=");
    EXPECT_EQ(upload.route, app::Route::Upload);
    EXPECT_EQ(upload.run, "");
    EXPECT_EQ(upload.stream, std::nullopt);
}

TEST(BrowserPageMessages, ReadStrictly) {
    struct Case {
        std::string text;
        std::string outcome;   // "start", "received", "abort" or the error text
    };
    // The 5000 spaces are no JSON either, so their error text shows that the length is checked
    // before parsing. A fraction of a millisecond is accepted, while 1e30 is a number that does
    // not fit. The negative duration fails as a number before the list of allowed durations is
    // looked at.
    const std::vector<Case> cases{
        {R"({"type":"start","duration_secs":10,"browser":"Chrome 131 on Android"})", "start"},
        {R"({"type":"start","duration_secs":7})", R"("duration_secs" must be one of 5, 10, 20, 30)"},
        {R"({"type":"start","duration_secs":-5})", R"("duration_secs" must be a whole number)"},
        {R"({"type":"received","elapsed_ms":1200,"bytes":123456789})", "received"},
        {R"({"type":"received","elapsed_ms":1200})", R"(missing "bytes")"},
        {R"({"type":"received","elapsed_ms":93.0998,"bytes":668275})", "received"},
        {R"({"type":"received","elapsed_ms":1e30,"bytes":1})", R"("elapsed_ms" is out of range)"},
        {R"({"type":"received","elapsed_ms":-1,"bytes":1})", R"("elapsed_ms" must be a time in milliseconds)"},
        {R"({"type":"received","elapsed_ms":"5","bytes":1})", R"("elapsed_ms" must be a time in milliseconds)"},
        {R"({"type":"abort","reason":"hidden"})", "abort"},
        {R"({"type":"launch"})", R"(unknown type "launch")"},
        {R"([1,2])", "not a JSON object"},
        {"{\"type\":", "not a JSON object"},
        {std::string(5000, ' '), "message too long"},
    };
    for (const auto& c : cases) {
        const auto message = app::parse_page_message(c.text);
        std::string outcome;
        if (!message) outcome = message.error();
        else if (std::holds_alternative<app::StartMessage>(*message)) outcome = "start";
        else if (auto* received = std::get_if<app::ReceivedMessage>(&*message)) {
            outcome = "received";
            // The accepted "received" rows carry only two times, 1200 and 93.0998, the latter
            // stored as 93. A new row with another time needs this line changed.
            EXPECT_EQ(received->elapsed_ms, c.text.find("93.0998") != std::string::npos ? 93 : 1200) << c.text;
        }
        else outcome = "abort";
        // The cut keeps the 5000-character row from flooding the output when it fails.
        EXPECT_EQ(outcome, c.outcome) << c.text.substr(0, 80);
    }
}

}  // namespace
}  // namespace tavrolin::testing
