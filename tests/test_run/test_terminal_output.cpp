// What the terminal client shows: the peer argument, the live progress, the result tables.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faces/cli/progress_display.hpp"
#include "faces/cli/result_text.hpp"
#include "faces/cli/target_address.hpp"

namespace tavrolin::testing {
namespace {

using app::Json;
using namespace std::chrono_literals;

// Pins exact strings, so a changed space, rounding or word in the client's output fails here.
// Addresses go through the parser as tables of accepted and refused texts, with 15201 as the port
// to fall back on. Progress events are replayed from a script into an in-memory stream, under a
// clock the script sets, so timing rules are checked without waiting. The result tables start from
// one shared sample result, which a test then alters to bring further rows into the text.
TEST(TargetAddress, HostPortAndBracketedForms) {
    // The accepted %lo cases need an interface named lo on the machine that runs the test, since a
    // zone naming no interface is refused, as the second table shows.
    struct Case { const char* text; std::string host; std::uint16_t port; };
    // IPv4 and names pass as typed; IPv6 comes out in its one canonical text, zone kept.
    const Case accepted[] = {
        {"192.168.1.20", "192.168.1.20", 15201}, {"192.168.1.20:5000", "192.168.1.20", 5000},
        {"nas.local:65535", "nas.local", 65535},  {"[fe80::1%lo]:7000", "fe80::1%lo", 7000},
        {"[::1]", "::1", 15201},                  {"fe80::1%lo", "fe80::1%lo", 15201},
        {"2001:DB8:0:0:0:0:0:5", "2001:db8::5", 15201},
        {"[2001:db8:0000:1:0:0:0:1]:15201", "2001:db8:0:1::1", 15201},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", 15201},  // the longer run of zeros goes
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", 15201},  // a single zero stays
        {"FE80:0::AB%lo", "fe80::ab%lo", 15201},
    };
    for (const auto& [text, host, port] : accepted) {
        auto address = app::parse_target_address(text, 15201);
        // ASSERT rather than EXPECT, because the next line dereferences the result. The streamed
        // message is evaluated only when the check fails, so error() is not read from an address
        // that parsed.
        ASSERT_TRUE(address) << text << ": " << address.error();
        EXPECT_EQ(*address, (app::TargetAddress{host, port})) << text;
    }
    struct Refused { const char* text; const char* error; };
    // Syntax and port errors quote the whole argument, while errors about the IPv6 address itself
    // quote only the part between the brackets, as typed: [FE80::0:1]:80 is reported as
    // 'FE80::0:1', not in canonical form.
    const Refused refused[] = {
        {"", "the peer's address is empty"},
        {":80", "the peer's address is empty in ':80'"},
        {"[]:80", "the peer's address is empty in '[]:80'"},
        {"[]", "the peer's address is empty in '[]'"},
        {"host:", "invalid port in 'host:': expected 1 to 65535"},
        {"host:0", "invalid port in 'host:0': expected 1 to 65535"},
        {"[::1]:65536", "invalid port in '[::1]:65536': expected 1 to 65535"},
        {"host:http", "invalid port in 'host:http': expected 1 to 65535"},
        {"[::1", "missing ']' in '[::1'"},
        {"[::1]x", "unexpected text after ']' in '[::1]x'"},
        {"2001:db8::5::1", "'2001:db8::5::1' is not a valid IPv6 address"},
        {"[2001:db8:g::1]:80", "'2001:db8:g::1' is not a valid IPv6 address"},
        {"fe80::1", "'fe80::1' is a link-local address: add the interface that reaches it, as in "
                    "fe80::1%interface (for example fe80::1%eth0)"},
        {"[FE80::0:1]:80", "'FE80::0:1' is a link-local address: add the interface that reaches it, as in "
                           "fe80::1%interface (for example fe80::1%eth0)"},
        {"fe80::1%", "'fe80::1%' names no interface after '%'"},
        {"fe80::1%nosuchif0", "no network interface named 'nosuchif0' for 'fe80::1%nosuchif0'"},
    };
    for (const auto& [text, error] : refused) {
        auto address = app::parse_target_address(text, 15201);
        ASSERT_FALSE(address) << text;
        EXPECT_EQ(address.error(), error) << text;
    }
}

// Feeds events with a hand-moved clock and answers what was written.
struct DisplayRun {
    // The display reads this through the callback passed to it, so time stands still between two
    // script entries.
    std::chrono::steady_clock::time_point now{};
    std::string text;

    void play(bool interactive, const std::vector<std::pair<std::chrono::milliseconds, std::pair<const char*, Json>>>& script) {
        char* buffer = nullptr;
        std::size_t size = 0;
        // open_memstream allocates the buffer and keeps buffer and size up to date only on a flush
        // or close. The caller has to free it.
        std::FILE* out = open_memstream(&buffer, &size);
        {
            // The 2 is the length in seconds behind "/2 s" in the expected texts. The display
            // holds both the stream and a callback into this object, so the inner scope ends it
            // before the stream is closed.
            app::ProgressDisplay display(out, interactive, 2, [this] { return now; });
            for (const auto& [at, event] : script) {
                // The clock moves before the event is handed over, so the display sees the event
                // at its own scripted time.
                now = std::chrono::steady_clock::time_point{} + at;
                display.emit(event.first, event.second);
            }
            // The last phase has no following test-phase event to close its bar, so the run has to
            // be ended explicitly.
            display.finish();
        }
        // Closing flushes and settles buffer and size, so the copy comes after it and the free
        // after the copy.
        std::fclose(out);
        text.assign(buffer, size);
        std::free(buffer);
    }
};

// The figure travels as current_mbps in the latency phase too, where the display prints it as
// milliseconds.
Json sample(const char* phase, std::uint64_t ms, double figure) {
    return {{"phase", phase}, {"elapsed_ms", ms}, {"current_mbps", figure}};
}

const std::vector<std::pair<std::chrono::milliseconds, std::pair<const char*, Json>>> SCRIPT = {
    {0ms, {"test-phase", "latency"}},
    {1ms, {"test-progress", sample("latency", 0, 0.25)}},
    {2ms, {"test-progress", sample("latency", 1, 0.5)}},
    {10ms, {"test-phase", "upload"}},
    {1010ms, {"test-progress", sample("upload", 1000, 900)}},
    {1110ms, {"test-progress", sample("upload", 1100, 941.5)}},
    {2010ms, {"test-progress", sample("upload", 2000, 950)}},
};

// The latency sample at 2 ms comes 1 ms after the printed one and is dropped, as is the upload
// sample at 1110 ms, 100 ms after the one at 1010 ms. The sample at 2010 ms is a full second later
// and is printed. The "started" line does not use up the second: the latency sample 1 ms after it
// still shows.
TEST(ProgressDisplay, PlainLinesAtMostOncePerSecondOfAPhase) {
    DisplayRun run;
    run.play(false, SCRIPT);
    EXPECT_EQ(run.text,
              "latency: started\n"
              "latency:  1/20 pings  0.25 ms\n"
              "upload: started\n"
              "upload:  1.0/2 s  900.00 Mbps\n"
              "upload:  2.0/2 s  950.00 Mbps\n");
}

// Each draw returns to column one and erases the line (\r, then ESC[K). A closing \r lets the next
// draw overwrite it, while a phase's final draw ends in a line feed and stays on screen. The bar
// has 24 cells: 1.0 of 2 s fills 12, and 1 of 20 pings, 1.2 cells, fills one.
TEST(ProgressDisplay, TerminalRedrawsOneBarPerPhaseAndKeepsItsLastState) {
    DisplayRun run;
    run.play(true, {SCRIPT[0], SCRIPT[1], SCRIPT[3], SCRIPT[4]});
    EXPECT_EQ(run.text,
              "\r\x1b[Klatency  [------------------------]  0/20 pings  0.00 ms\r"
              "\r\x1b[Klatency  [#-----------------------]  1/20 pings  0.25 ms\r"
              "\r\x1b[Klatency  [#-----------------------]  1/20 pings  0.25 ms\n"
              "\r\x1b[Kupload   [------------------------]  0.0/2 s  0.00 Mbps\r"
              "\r\x1b[Kupload   [############------------]  1.0/2 s  900.00 Mbps\r"
              "\r\x1b[Kupload   [############------------]  1.0/2 s  900.00 Mbps\n");
}

app::TestResult sample_result(std::string name) {
    app::TestResult r;
    r.id = "0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c";
    r.timestamp = "2026-12-15T12:01:13.250+00:00";
    r.remote_name = std::move(name);
    r.remote_ip = "192.168.1.20";
    r.upload_mbps = 941.5;
    // Exactly representable in binary, so this is a true tie at two decimals. The tables expect
    // 936.12, the even neighbour, not 936.13.
    r.download_mbps = 936.125;
    r.duration_secs = 5;
    r.latency_min_ms = 0.1;
    r.latency_avg_ms = 0.25;
    r.latency_max_ms = 1;
    r.latency_jitter_ms = 0.05;
    r.latency_loss_pct = 5;
    r.parallel_streams = 4;
    return r;
}

TEST(ResultText, FinishedTestTable) {
    // The escape byte in the peer's name must come out as '?', leaving "[2J" as plain text instead
    // of a sequence that clears the screen. The sample has no under-load figures, hence "not
    // measured".
    EXPECT_EQ(app::format_result_table(sample_result("Lab\x1b[2J PC")),
              "Peer        Lab?[2J PC (192.168.1.20)\n"
              "Streams     4 per direction, 5 s each way\n"
              "Latency     min 0.10 ms, avg 0.25 ms, max 1.00 ms\n"
              "Jitter      0.05 ms\n"
              "Loss        5 %\n"
              "Upload      941.50 Mbps\n"
              "Download    936.12 Mbps\n"
              "Under load  not measured\n"
              "Stored      2026-12-15 12:01:13 UTC, id 0b6f6c36-5d2e-4b8e-9a57-1d1c2f3a4b5c\n");
}

TEST(ResultText, UnderLoadBlockWithGradesBesideTheMilliseconds) {
    auto r = sample_result("Lab PC");
    // The increase is taken from the idle median, not the average: 40.5 - 0.5 gives +40.00 ms,
    // whereas the sample's average of 0.25 would give +40.25.
    r.latency_median_ms = 0.5;
    r.upload_loaded_samples = 140;
    r.upload_loaded_p50_ms = 40.5;
    r.upload_loaded_p90_ms = 52;
    r.upload_loaded_p99_ms = 61.25;
    r.upload_loaded_loss_pct = 0;
    // With no samples there are no percentiles to print, only the loss, and the overall grade
    // rests on the upload alone.
    r.download_loaded_samples = 0;
    r.download_loaded_loss_pct = 100;
    const auto text = app::format_result_table(r);
    EXPECT_NE(text.find("Under load  grade B (+40.00 ms), idle median 0.50 ms\n"
                        "  upload    B (+40.00 ms), p50 40.50 / p90 52.00 / p99 61.25 ms, loss 0 %, 140 samples\n"
                        "  download  no samples, loss 100 %\n"),
              std::string::npos)
        << text;

    // One sample switches the wording to the singular.
    r.upload_loaded_samples = 1;
    const auto one = app::format_result_table(r);
    EXPECT_NE(one.find("loss 0 %, 1 sample\n"), std::string::npos) << one;
}

TEST(ResultText, BothDirectionsWithTheCollapseAndRoundTripsPerMinute) {
    auto r = sample_result("Lab PC");
    // The solo rates are the base for the shares: 122 of 880 is 13.9, shown as 14 %, and 760 of
    // 900 is 84.4, shown as 84 %. The sum adds the two simultaneous rates, 122 + 760 = 882.
    r.upload_mbps = 880;
    r.download_mbps = 900;
    r.latency_median_ms = 1;
    r.both_upload_mbps = 122;
    r.both_download_mbps = 760;
    r.both_loaded_samples = 40;
    r.both_loaded_p50_ms = 31;
    r.both_loaded_p90_ms = 45;
    r.both_loaded_p99_ms = 80;
    r.both_loaded_loss_pct = 0;
    // These figures only bracket the grade limits: Poor turns to Fair somewhere between 290 and
    // 640, Fair to Good between 850 and 1200. A limit moved within those gaps would go unnoticed
    // here.
    r.rpm_idle = 6500;
    r.rpm_loaded = 850;
    r.upload_rpm = 1200;
    r.download_rpm = 640;
    r.both_rpm = 290;
    r.rpm_method = "60000 / trimmed mean";
    const auto text = app::format_result_table(r);
    EXPECT_NE(text.find("Both ways   upload 122.00 Mbps (14 % of alone), download 760.00 Mbps (84 % of alone), "
                        "sum 882.00 Mbps\n"
                        "  latency   B (+30.00 ms), p50 31.00 / p90 45.00 / p99 80.00 ms, loss 0 %, 40 samples\n"
                        "  finding   upload kept 14 % of its solo rate while downloading: the link carries one "
                        "direction at a time (half duplex, most Wi-Fi)\n"
                        "RPM         idle 6500 (Excellent), loaded 850 (Fair); upload 1200 (Good), download 640 (Fair), "
                        "both 290 (Poor)\n"
                        "            60000 / trimmed mean\n"),
              std::string::npos)
        << text;

    // Starting again from the sample drops the two-way figures set above, so the note stands in
    // the row in their place.
    r = sample_result("Lab PC");
    r.both_note = "Both directions at once not measured: Upload connect failed: refused";
    EXPECT_NE(app::format_result_table(r).find("Both ways   Both directions at once not measured: Upload connect "
                                                "failed: refused\n"),
              std::string::npos);
}

TEST(ResultText, HistoryTableOneLinePerResult) {
    EXPECT_EQ(app::format_history_table({}), "No results stored yet.\n");
    // The second result's name equals its remote_ip, so the address appears once, without
    // parentheses. The latency column shows the average, 0.25.
    EXPECT_EQ(app::format_history_table({sample_result("Lab PC"), sample_result("192.168.1.20")}),
              "Time (UTC)           Upload Mbps  Download Mbps  Latency ms  Loss %  Streams   Secs  Peer\n"
              "2026-12-15 12:01:13       941.50         936.12        0.25       5        4      5  Lab PC (192.168.1.20)\n"
              "2026-12-15 12:01:13       941.50         936.12        0.25       5        4      5  192.168.1.20\n");
}

}  // namespace
}  // namespace tavrolin::testing
