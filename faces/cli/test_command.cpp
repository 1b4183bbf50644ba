// `tavrolin test HOST[:PORT]`: one whole test from the terminal, drawn live on stderr, stored in
// the shared history, with the result on stdout.

#include <cstdio>
#include <string>

#include <unistd.h>

#include "faces/cli/history_file.hpp"
#include "faces/cli/json_stream.hpp"
#include "faces/cli/progress_display.hpp"
#include "faces/cli/result_text.hpp"
#include "faces/cli/run_to_completion.hpp"
#include "faces/cli/subcommands.hpp"
#include "faces/cli/target_address.hpp"
#include "app/lib/runtime.hpp"
#include "app/client/test_lock.hpp"
#include "app/client/test_run.hpp"
#include "app/iperf3/wire.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace {

// The initial values are the real defaults here, unlike those of `serve`: capture_default_str
// copies several of them into the help. `udp_rate` stays text, and empty means no UDP test.
struct TestOptions {
    std::string target;
    std::uint64_t duration_secs = 15;
    std::uint32_t streams = 1;
    std::string name;
    bool json = false;
    bool json_stream = false;
    bool both = false;
    std::string realtime = "call";
    std::string udp_rate;
};

// The lines a script following the test needs before the first event: what is being tested.
Json start_fields(const TestRequest& request) {
    // Must be built before the request is moved into run_test. "name" is the host when --name was
    // left out, because run_test_command has already filled it in.
    return Json{{"target", request.target_ip},
                {"port", request.target_port},
                {"name", request.remote_name},
                {"duration_secs", request.duration_secs},
                {"streams", request.streams}};
}

// Compares the error's text with the constant, so the refusal has to arrive here unchanged to be
// recognised. The exit status is 1 either way.
int report_failure(const std::string& error) {
    // Nothing was tried against the peer, so the refusal is not called a failed test.
    if (error == TEST_ALREADY_RUNNING) std::fprintf(stderr, "%s\n", TEST_ALREADY_RUNNING);
    else std::fprintf(stderr, "Test failed: %s\n", error.c_str());
    return 1;
}

// One JSON line per event on stdout, no progress bar; the error is a line too.
int run_streamed(Runtime& runtime, AppState& state, TestRequest request) {
    // The same object writes the lines below and is the event sink in the AppHandle, so the start
    // line, the events and the closing line share one stream on stdout.
    JsonStream stream(stdout);
    AppHandle app{state, stream, runtime};
    // Comes before run_test so that it precedes the events, and while `request` still holds its
    // values.
    stream.write("start", start_fields(request));
    auto result = run_to_completion(runtime.executor(), run_test(app, std::move(request)));
    if (!result) {
        // A failure is reported twice: as a line on stdout for the script and as plain text on
        // stderr. A stream therefore closes with either "result" or "error".
        stream.write("error", Json{{"message", result.error()}});
        return report_failure(result.error());
    }
    stream.write("result", Json{{"result", to_json(*result)}});
    return 0;
}

// Runs one test on a runtime of its own while the calling thread waits. Returns 0 on success, 2
// for a target that does not parse, and 1 when the history cannot be opened or the test fails.
int run_test_command(const TestOptions& options) {
    auto target = parse_test_target(options.target, core::SERVER_PORT, iperf3::DEFAULT_PORT);
    if (!target) {  // the parser's check has refused this already
        std::fprintf(stderr, "%s\n", target.error().c_str());
        return 2;
    }
    // Points into `target`, which lives to the end of the function.
    const auto* address = &target->address;
    // Opened before the test, so an unusable history is reported at once and not after a full run
    // whose result could not be stored.
    auto db_path = open_history_database();
    if (!db_path) {
        std::fprintf(stderr, "%s\n", db_path.error().c_str());
        return 1;
    }

    Runtime runtime;
    AppState state;
    state.db_path.set(*db_path);
    TestRequest request{address->host, address->port, options.name.empty() ? address->host : options.name,
                        options.duration_secs, options.streams};
    request.both = options.both;
    request.realtime_profile = options.realtime;
    request.iperf3 = target->iperf3;
    // Dereferenced without a check because the validator on --udp has already accepted the same
    // text with the same parser. A new caller that skips that validator must check the result
    // itself.
    if (!options.udp_rate.empty()) request.udp_rate_bps = *parse_rate_bps(options.udp_rate);
    const bool interactive = isatty(STDERR_FILENO) == 1;
    // Log lines would break into a display drawn on the terminal. With stderr redirected and no
    // JSON stream, logging is left as it is.
    if (options.json_stream || interactive) quiet_logging_unless_configured();
    if (options.json_stream) return run_streamed(runtime, state, std::move(request));

    // Receives the test's events as the sink in the AppHandle. It draws on stderr, so stdout
    // carries only the result and can be piped.
    ProgressDisplay progress(stderr, interactive, options.duration_secs);
    AppHandle app{state, progress, runtime};
    auto result = run_to_completion(runtime.executor(), run_test(app, std::move(request)));
    // Called on success and failure alike, before the error or the result is printed after the
    // live display.
    progress.finish();

    if (!result) return report_failure(result.error());
    const auto text = options.json ? dump_compact(to_json(*result)) + "\n" : format_result_table(*result);
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

// Registers the options with their checks. Validators look at one option each while parsing; rules
// that need more than that sit in the callback, which runs the test.
void add_test_command(CLI::App& cli, int& exit_code) {
    auto options = std::make_shared<TestOptions>();
    auto* command = cli.add_subcommand("test", "Run a whole test (latency, upload, download) against a peer");
    command
        ->add_option("target", options->target,
                     "The peer: HOST, HOST:PORT or [IPv6]:PORT (port 15201 if left out), or an iperf3 server as "
                     "iperf3://HOST[:PORT] (port 5201 if left out)")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                // CLI11 takes an empty string as "valid" and anything else as the error to show.
                // The parsed target is dropped, and run_test_command parses the text again.
                auto target = parse_test_target(text, core::SERVER_PORT, iperf3::DEFAULT_PORT);
                return target ? std::string() : target.error();
            },
            "HOST[:PORT]"));
    command->add_option("-t,--time", options->duration_secs, "Seconds per direction (1 to 86400)")
        ->capture_default_str();
    command->add_option("-P,--parallel", options->streams, "Parallel streams per direction (1 to 16)")
        ->capture_default_str();
    command->add_flag("--both", options->both,
                      "After the download, also test both directions at once (N streams each way)");
    command->add_option("--realtime", options->realtime, "The real-time probe's traffic: call (20 ms, 172 bytes) or game (15.6 ms, 100 bytes)")
        ->check(CLI::IsMember({"call", "game"}))
        ->capture_default_str();
    command
        ->add_option("--udp", options->udp_rate,
                     "Against an iperf3 server, also a UDP test at RATE bits per second (K, M, G: 10^3, 10^6, 10^9)")
        ->check(CLI::Validator(
            [](std::string& text) {
                auto rate = parse_rate_bps(text);
                return rate ? std::string() : rate.error();
            },
            "RATE"));
    command->add_option("--name", options->name, "Name stored with the result (the host if left out)");
    // Kept so that --json-stream can exclude it: both write to stdout, in different forms.
    auto* json = command->add_flag("--json", options->json, "Print the stored result record as JSON on stdout");
    command
        ->add_flag("--json-stream", options->json_stream,
                   "Print the running test as JSON lines on stdout (start, phase, progress, loaded_latency, "
                   "realtime, result, error), with no progress bar")
        ->excludes(json);
    command->callback([options, &exit_code] {
        // A usage error like any other bad option, refused in its own words before anything opens.
        if (auto duration_ok = check_test_duration(options->duration_secs); !duration_ok)
            throw CLI::ValidationError(duration_ok.error());
        // Involves two options, so neither validator could decide it. The scheme is tested just as
        // parse_test_target tests it, so a rate gets through only with a target that will be
        // treated as iperf3.
        if (!options->udp_rate.empty() && !std::string_view(options->target).starts_with(IPERF3_SCHEME))
            throw CLI::ValidationError("--udp runs against an iperf3 server: give the target as iperf3://HOST[:PORT]");
        exit_code = run_test_command(*options);
    });
}

}  // namespace tavrolin::app
